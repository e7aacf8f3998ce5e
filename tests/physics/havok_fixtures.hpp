// Small hand-made Havok records shared by the physics tests: each text as the decompile writes it
// (LF here, CR LF through crlf()) and the exact bytes it compiles to.
#pragma once

#include <string>
#include <string_view>

#include "support/test_support.hpp"

namespace gmf::test::havok {

// Every line of an LF fixture moved tabs TABs deeper.
inline std::string indent(std::string_view text, int tabs) {
  std::string out;
  bool lineStart = true;
  for (char c : text) {
    if (lineStart) out.append(static_cast<size_t>(tabs), '\t');
    out.push_back(c);
    lineStart = c == '\n';
  }
  return out;
}

// The node transform "box" with rows (1 0 0) (0 1 0) (0 0 1) (10 -2.5 0), at level 0.
// A constraint solver "CSolver01" whose list holds the one constraint given (its keyword and its
// block as written at level 0, LF line ends), laid out as the decompile writes it.
inline std::string solverWith(std::string_view keyword, std::string_view block) {
  std::string item = "\t\t" + std::string(keyword) + "\n\t\t";
  for (char c : block) {
    item.push_back(c);
    if (c == '\n') item += "\t\t";
  }
  item.resize(item.size() - 2);
  return "*GMID_HAVOK_CONSTRAINTSOLVER\n{\n\t*NODE_NAME\tCSolver01\n\t*THRESHOLD\t10\n"
         "\t*RB_COLLECTION_NAME\tRB\n\t*GMID_HAVOK_CONSTRAINT_LIST\n\t{\n\t\t*COUNT\t1\n" +
         item + "\t}\n}\n";
}

inline constexpr std::string_view kNodeTmText =
    "*NODE_TM\n"
    "{\n"
    "\t*NODE_NAME\tbox\n"
    "\t*TM_ROW0 1\t0\t0\n"
    "\t*TM_ROW1 0\t1\t0\n"
    "\t*TM_ROW2 0\t0\t1\n"
    "\t*TM_ROW3 10\t-2.5\t0\n"
    "}\n";
inline constexpr std::string_view kNodeTmHex =
    "11 00 00 00 02 00 00 00 38 00 00 00  04 00 00 00 62 6F 78 00"
    "00 00 80 3F 00 00 00 00 00 00 00 00  00 00 00 00 00 00 80 3F 00 00 00 00"
    "00 00 00 00 00 00 00 00 00 00 80 3F  00 00 20 41 00 00 20 C0 00 00 00 00";

inline std::string bodyText() {
  return "*GMID_HAVOK_RIGIDBODY\n"
         "{\n"
         "\t*NODE_NAME\tbody\n"
         "\t*MASS\t35\n"
         "\t*ELASTICITY\t0.3\n"
         "\t*FRICTION\t0.5\n"
         "\t*OPTIMIZATION_LEVEL\t0.5\n"
         "\t*UNYIELDING\t0\n"
         "\t*SIMULATION_GEOMETRY\t3\n"
         "\t*GEOMETRY_PROXY_NAME\tbox\n"
         "\t*USE_DISPLAY_PROXY\t1\n"
         "\t*DISABLE_COLLISIONS\t0\n"
         "\t*INACTIVE\t255\n"
         "\t*DISPLAY_PROXY_NAME\t(null)\n" +
         indent(kNodeTmText, 1) +
         "\t*HAVOK_GEO_TYPE\tPlane\n"
         "\t*NUMBER_OF_CHILDREN\t2\n"
         "}\n";
}
inline std::string bodyHex() {
  return std::string("20 00 00 00 04 00 00 00 00 00 00 00  05 00 00 00 62 6F 64 79 00"
                     "00 00 0C 42 9A 99 99 3E 00 00 00 3F 00 00 00 3F  00 00 00 00 03 00 00 00"
                     "04 00 00 00 62 6F 78 00  01 00 FF  00 00 00 00") +
         std::string(kNodeTmHex) + "01 00 00 00 02 00 00 00";
}

// "cannon"/"ball", then names with blanks, then two empty names.
inline constexpr std::string_view kPairsText =
    "*GMID_HAVOK_DIS_COLLISION_PAIRS\n"
    "{\n"
    "\t*COUNT\t3\n"
    "\t{ cannon\tball  }\n"
    "\t{ Collision Box\twheel left  }\n"
    "\t{ \t  }\n"
    "}\n";
inline constexpr std::string_view kPairsHex =
    "33 00 00 00 02 00 00 00 00 00 00 00 03 00 00 00"
    "07 00 00 00 63 61 6E 6E 6F 6E 00  05 00 00 00 62 61 6C 6C 00"
    "0E 00 00 00 43 6F 6C 6C 69 73 69 6F 6E 20 42 6F 78 00  0B 00 00 00 77 68 65 65 6C 20 6C 65 66 74 00"
    "00 00 00 00 00 00 00 00";

inline std::string hingeText() {
  return "*GMID_HAVOK_HINGE_CONSTRAINT\n"
         "{\n"
         "\t*NODE_NAME\thinge\n" +
         indent(kNodeTmText, 1) +
         "\t*BODY1\tcannon\n"
         "\t*BODY2\t\n"
         "\t*POINT 0.5\t-1\t2\n"
         "\t*SPIN_AXIS 0\t0\t1\n"
         "\t*IS_LIMITED 1\n"
         "\t*FRICTION 0.25\n"
         "\t*ANGLE_LIMITS -1.5\t1.5\n"
         "}\n";
}
inline std::string hingeHex() {
  return std::string("2F 00 00 00 02 00 00 00 00 00 00 00  06 00 00 00 68 69 6E 67 65 00") + std::string(kNodeTmHex) +
         "07 00 00 00 63 61 6E 6E 6F 6E 00  00 00 00 00"
         "00 00 00 3F 00 00 80 BF 00 00 00 40  00 00 00 00 00 00 00 00 00 00 80 3F"
         "01  00 00 80 3E  00 00 C0 BF 00 00 C0 3F";
}

}  // namespace gmf::test::havok
