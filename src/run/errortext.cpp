// The descriptions of I/O result codes and run-time error numbers.
#include "run/errortext.h"

namespace rbear {

namespace {

// One row of the table. The text is a view of a string literal, which lives as long as the
// process, so a row owns nothing and copies cheaply.
struct Description {
  std::uint16_t code;
  std::string_view text;
};

// The texts are the program's own, as its users have always seen them.
constexpr Description kDescriptions[] = {
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "File access denied"},
    {6, "Invalid file handle"},
    {12, "Invalid file access code"},
    {15, "Invalid drive specified"},
    {16, "Cannot remove current directory"},
    {17, "You cannot rename a file to a different drive"},
    {100, "Disk read error"},
    {101, "Disk write error"},
    {102, "File not assigned"},
    {103, "File not open"},
    {104, "File is not open for input"},
    {105, "File is not open for output"},
    {106, "Invalid numeric format"},
    {150, "Disk is write-protexted"},
    {151, "Unknown unit"},
    {152, "Drive not ready"},
    {153, "Unknown command"},
    {154, "CRC error in data"},
    {155, "Bad drive request structure length"},
    {156, "Disk seek error"},
    {157, "Unknown media type"},
    {158, "Sector not found"},
    {159, "Printer out of paper"},
    {160, "Device write fault"},
    {161, "Device read fault"},
    {162, "Hardware failure"},
    {200, "Division by zero"},
    {201, "Range check error"},
    {202, "Stack overflow error"},
    {203, "Heap overflow error"},
    {204, "Invalid pointer operation"},
    {205, "Floating point overflow"},
    {206, "Floating point underflow"},
    {207, "Invalid floating point operation"},
    {208, "Overlay manager not installed"},
    {209, "Overlay file read error"},
};

// The answer for numbers the table leaves out: 18, for one, falls in the gap between the rows for
// 17 and 100.
constexpr std::string_view kUnknown = "Unknown error condition";

}  // namespace

// Searches from the top and returns the first row whose code matches, so the rows may stand in any
// order, but a second row with the same code would never be reached. For 3 the second row matches
// and gives "Path not found". The view points at static text and stays valid after the call.
std::string_view ERRORTEXT(std::uint16_t code) {
  for (const Description& row : kDescriptions) {
    if (row.code == code) return row.text;
  }
  return kUnknown;
}

}  // namespace rbear
