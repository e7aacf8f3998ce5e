// The model back to the document, through the record declarations: the rows of each kind say which
// lines a block has, in which order and in which form; the model gives the values. The mesh's lists
// are written as the decompile writes them. Blocks the model keeps whole (the Havok records and kinds
// it has no member for) come back as the lines they were.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <functional>
#include <string>

#include "convert/scene.hpp"
#include "format/bytes.hpp"
#include "format/document_writer.hpp"
#include "format/real_text.hpp"
#include "format/records.hpp"
#include "materials/material.hpp"
#include "materials/texture.hpp"
#include "model/model.hpp"
#include "nodes/attachment.hpp"
#include "nodes/camera.hpp"
#include "nodes/geom_object.hpp"
#include "nodes/light.hpp"
#include "nodes/node_tm.hpp"
#include "physics/angular_dashpot.hpp"
#include "physics/constraint_solver.hpp"
#include "physics/hinge.hpp"
#include "physics/point_to_point.hpp"
#include "physics/rb_collection.hpp"
#include "physics/rigid_body.hpp"
#include "physics/sim_object.hpp"
#include "physics/wheel.hpp"

namespace gmf::model {
namespace {

using records::Cell;
using records::Row;
using records::Value;

int64_t integerOf(std::string_view text) {
  text = trimBlanks(text);
  int64_t v = 0;
  if (readInteger(text, v) == NumberStatus::Ok) return v;
  const double d = parseNumber(text);
  return std::isfinite(d) ? static_cast<int64_t>(std::clamp(roundHalfEven(d), -9.0e15, 9.0e15)) : 0;
}

float realOf(std::string_view text) {
  float v = 0;
  if (readReal(trimBlanks(text), v) == NumberStatus::Ok) return v;
  return static_cast<float>(parseNumber(text));
}

std::vector<float> realsOf(std::string_view text) {
  std::vector<float> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    size_t n = i;
    while (n < text.size() && text[n] != ' ' && text[n] != '\t') ++n;
    if (n > i) out.push_back(realOf(text.substr(i, n - i)));
    i = n;
  }
  return out;
}

// The value lines of one declared block, matched to its rows: in order where they stand in the
// rows' order (a row's tag may repeat, as *RESERVED does), otherwise the first one of the tag not
// taken yet.
class Matcher {
 public:
  explicit Matcher(const Fields& fields) : fields_(fields), taken_(fields.size(), false) {}

  // The index of the field for row, or -1.
  long find(const Row& row) {
    auto fits = [&](size_t i) {
      if (taken_[i] || !matches(row, fields_[i].first)) return false;
      // Rows of *RESERVED bytes are told apart by how many bytes they hold.
      return row.value != Value::Reserved || byteListToBytes(fields_[i].second).size() == row.count;
    };
    size_t at = cursor_;
    while (at < fields_.size() && taken_[at]) ++at;
    if (at < fields_.size() && fits(at)) return take(at);
    // A repeated tag is taken in order only: a later row of the same tag must not take it early.
    if (repeated(row) && row.value != Value::Reserved) return -1;
    for (size_t i = 0; i < fields_.size(); ++i)
      if (fits(i)) return take(i);
    return -1;
  }
  bool takeAt(size_t i) {
    if (taken_[i]) return false;
    taken_[i] = true;
    return true;
  }
  std::vector<std::string> untaken() const {
    std::vector<std::string> out;
    for (size_t i = 0; i < fields_.size(); ++i)
      if (!taken_[i]) out.push_back(fields_[i].first);
    return out;
  }
  void setRows(std::span<const Row> rows) { rows_ = rows; }

  static bool matches(const Row& row, std::string_view tag) {
    if (row.value == Value::Slot)
      return std::any_of(row.words.begin(), row.words.end(), [&](const records::Word& w) { return w.text == tag; });
    if (tag == row.tag) return true;
    if (row.form == records::Form::Blank && tag.size() > row.tag.size() && tag.starts_with(row.tag) &&
        tag[row.tag.size()] == ' ')
      return true;
    return std::find(row.spellings.begin(), row.spellings.end(), tag) != row.spellings.end();
  }

 private:
  long take(size_t i) {
    taken_[i] = true;
    cursor_ = i + 1;
    return static_cast<long>(i);
  }
  bool repeated(const Row& row) const {
    return std::count_if(rows_.begin(), rows_.end(), [&](const Row& r) { return r.tag == row.tag; }) > 1;
  }

  const Fields& fields_;
  std::vector<bool> taken_;
  size_t cursor_ = 0;
  std::span<const Row> rows_;
};

// Why a text cannot stand in a line of the document: a line break would begin another line (which
// the compile reads as a line of the record), a NUL no line holds.
std::string_view lineBreakIn(std::string_view text) {
  const size_t at = text.find_first_of(std::string_view("\r\n\0", 3));
  if (at == std::string_view::npos) return {};
  return text[at] == '\r'   ? "holds a line break (CR), which would make a line of its own in the game file's record"
         : text[at] == '\n' ? "holds a line break (LF), which would make a line of its own in the game file's record"
                            : "holds a NUL, which no line of the game file's record holds";
}

std::string_view skipIndentation(std::string_view t) {
  const size_t i = t.find_first_not_of(" \t");
  return i == std::string_view::npos ? std::string_view{} : t.substr(i);
}

// Why user data would not come back from its lines as it is: the compile takes its lines up to the
// first that is "}" (the block's end), and reads CR CR LF, and a CR at the end, as other breaks.
std::string userDataTrouble(std::string_view data) {
  if (data.find('\0') != std::string_view::npos) return "holds a NUL";
  if (data.find("\r\r\n") != std::string_view::npos) return "holds CR CR LF, which reads back as CR LF";
  if (data.ends_with('\r')) return "ends in a CR, which reads back as none";
  size_t at = 0;
  while (at <= data.size()) {
    size_t end = data.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = data.size();
    if (skipIndentation(data.substr(at, end - at)) == "}")
      return "holds a line \"}\", which would end the point's block and make the lines after it records of their own";
    if (end < data.size() && data[end] == '\r' && end + 1 < data.size() && data[end + 1] == '\n') ++end;
    at = end + 1;
  }
  return {};
}

class Writer {
 public:
  Writer(DocumentWriter& out, std::vector<std::string>& notes) : out_(out), notes_(notes) {}

  void model(const Model& m) {
    bool magic = false;
    in_ = LineError::In::Header;
    for (const auto& [tag, value] : m.header) {
      magic = magic || tag == "GMA";
      checkTag(tag);
      checkValue(tag, value, false);
      verbatim(0, tag, value);
    }
    if (!magic) throw std::invalid_argument("the model's header has no GMA line");
    in_ = LineError::In::Scene;
    declared(sceneRecord(), 0, m.scene, "the scene");
    out_.close(0);
    out_.open(0, "*MATERIAL_LIST");
    out_.integer(1, "*MATERIAL_COUNT", static_cast<int64_t>(m.materials.size()));
    in_ = LineError::In::Material;
    for (size_t i = 0; i < m.materials.size(); ++i) {
      at_ = {i};
      material(m.materials[i], 1, "material " + std::to_string(i));
    }
    out_.close(0);
    out_.open(0, "*OBJECT_LIST");
    out_.integer(1, "*OBJECT_COUNT", static_cast<int64_t>(m.objects.size()));
    in_ = LineError::In::Object;
    for (size_t i = 0; i < m.objects.size(); ++i) {
      at_ = {i};
      object(m.objects[i], "object " + std::to_string(i) + (m.objects[i].name.empty() ? "" : " (" + m.objects[i].name + ")"));
    }
    out_.close(0);
  }

 private:
  [[noreturn]] void refuse(std::string_view tag, std::string why) const {
    std::string block;
    for (const std::string& b : blocks_) block += (block.empty() ? "" : " > ") + b;
    LineError e(in_, at_, std::move(block), std::string(tag), std::move(why));
    e.keyword = keyword_;
    throw e;
  }
  // A line's tag: a word of its own (blanks inside, as in "USER DATA"), never a brace, which the
  // compile takes for a block's start or end.
  void checkTag(std::string_view tag) const {
    if (tag.empty()) refuse(tag, "is empty, which no line's tag is");
    if (const std::string_view what = lineBreakIn(tag); !what.empty()) refuse(tag, std::string(what));
    if (tag.find('\t') != std::string_view::npos) refuse(tag, "holds a TAB, which would split its line into other fields");
    if (tag == "{" || tag == "}") refuse(tag, "is a brace, which as a line of its own would open or close a block");
  }
  void checkValue(std::string_view tag, std::string_view value, bool tabs) const {
    if (const std::string_view what = lineBreakIn(value); !what.empty()) refuse(tag, std::string(what));
    if (!tabs && value.find('\t') != std::string_view::npos)
      refuse(tag, "holds a TAB, which would split its line into fields the line does not have");
  }
  void checkKeyword(std::string_view keyword) {
    // An object's own keyword stands outside every nested block.
    keyword_ = in_ == LineError::In::Object && blocks_.empty();
    checkTag(keyword);
    keyword_ = false;
    if (keyword.find(' ') != std::string_view::npos) refuse(keyword, "holds a blank, which no block's keyword has");
  }
  // The nested block being written, for a LineError's place.
  struct Nested {
    Nested(Writer& w, std::string block) : w_(w) { w_.blocks_.push_back(std::move(block)); }
    ~Nested() { w_.blocks_.pop_back(); }
    Nested(const Nested&) = delete;
    Nested& operator=(const Nested&) = delete;
    Writer& w_;
  };

  // A value line as the document held it: the tag, then its value after a TAB where it has one.
  void verbatim(int level, std::string_view tag, std::string_view value) {
    out_.begin(level).put(tag);
    if (!value.empty()) out_.tab().put(value);
    out_.end();
  }

  // A declared block's keyword, "{" and rows. `inner` writes a Chunk or List row's block (or
  // nothing); the caller writes what follows and the closing brace.
  void declared(const records::Record& decl, int level, const Fields& fields, const std::string& place,
                const std::function<void(const Row&, int)>& inner = {}) {
    out_.open(level, decl.keyword);
    Matcher match(fields);
    match.setRows(decl.rows);
    auto writeAt = [&](size_t r) {
      const Row& row = decl.rows[r];
      if (row.value == Value::Chunk || row.value == Value::List) {
        if (inner) inner(row, level + 1);
        return;
      }
      const long at = match.find(row);
      if (at < 0) {
        if (row.value == Value::Fixed) records::writeRow(out_, row, level + 1, {});
        else if (row.absent == records::Absent::Error)
          refuse(row.tag, "is missing, a line the record always has");
        return;
      }
      const auto& [tag, value] = fields[static_cast<size_t>(at)];
      checkTag(tag);
      // Only a row of several values has TABs in its value: the ones between them (a Blank row's
      // tag holds the first: "*TM_ROW0 1" and "0<TAB>0").
      checkValue(tag, value, row.value == Value::Reals || (tag != row.tag && row.form == records::Form::Blank));
      if (row.value == Value::Code) checkWord(row, tag, value);
      if (row.value == Value::Mark) {
        out_.line(level + 1, tag);
        return;
      }
      if (row.form == records::Form::Bracketed) {
        // The tag line, then its value lines "(  a TAB b ... )": the lines that start with "(", in
        // order (a record has one such row).
        std::string values;
        for (size_t l = 0, i = 0; l < row.lines && i < fields.size(); ++i)
          if (fields[i].first.starts_with("(") && match.takeAt(i)) {
            checkValue(fields[i].first, fields[i].second, true);
            values += fields[i].first + '\t' + fields[i].second + '\t';
            ++l;
          }
        for (char& c : values)
          if (c == '(' || c == ')') c = ' ';
        Cell cell;
        cell.reals = realsOf(values);
        cell.reals.resize(size_t{row.count} * row.lines);
        records::writeRow(out_, row, level + 1, cell);
        return;
      }
      std::string text(value);
      if (tag != row.tag && row.form == records::Form::Blank) text = tag.substr(row.tag.size() + 1) + '\t' + text;
      checkNumbers(row, tag, text);
      records::writeRow(out_, row, level + 1, cellOf(row, tag, text));
    };
    if (decl.textOrder.empty()) {
      for (size_t r = 0; r < decl.rows.size(); ++r) writeAt(r);
    } else {
      for (uint8_t r : decl.textOrder) writeAt(r);
    }
    for (const std::string& tag : match.untaken()) notes_.push_back(place + ": " + tag + " is not a line of " +
                                                                    std::string(decl.keyword) + "; left out");
  }

  // A word of the row's table, or a code as decimal: anything else would be written as some other
  // word without a word of its own.
  void checkWord(const Row& row, std::string_view tag, std::string_view text) const {
    const std::string_view t = trimBlanks(text);
    if (std::any_of(row.words.begin(), row.words.end(), [&](const records::Word& w) { return w.text == t; })) return;
    int64_t v = 0;
    if (readInteger(t, v) == NumberStatus::Ok && v >= INT32_MIN && v <= INT32_MAX) return;
    std::string words;
    for (const records::Word& w : row.words) words += (words.empty() ? "" : ", ") + std::string(w.text);
    refuse(tag, "is \"" + std::string(text) + "\", which is none of the line's words (" + words + ") nor a decimal code");
  }

  // A value of a number's row that the compile takes as it is: what cellOf would make of any other
  // text (0 for "abc", an infinity for 1e300) is another value than the line says.
  void checkNumbers(const Row& row, std::string_view tag, std::string_view text) const {
    auto shown = [&] { return "is \"" + std::string(text) + "\", which "; };
    switch (row.value) {
      case Value::Integer:
      case Value::Byte: {
        int64_t v = 0;
        const int64_t low = row.value == Value::Byte ? 0 : INT32_MIN, high = row.value == Value::Byte ? 255 : INT32_MAX;
        if (readInteger(trimBlanks(text), v) != NumberStatus::Ok) {
          float r = 0;
          if (readReal(trimBlanks(text), r) != NumberStatus::Ok || !std::isfinite(r) || r != std::trunc(r))
            refuse(tag, shown() + "is no whole number");
          v = static_cast<int64_t>(r);
        }
        if (v < low || v > high) refuse(tag, shown() + "is beyond the line's range (" + std::to_string(low) + " to " + std::to_string(high) + ")");
        return;
      }
      case Value::Real:
      case Value::Reals: {
        size_t at = 0;
        while (at < text.size()) {
          const size_t from = text.find_first_not_of(" \t", at);
          if (from == std::string_view::npos) break;
          size_t end = text.find_first_of(" \t", from);
          if (end == std::string_view::npos) end = text.size();
          float r = 0;
          switch (readReal(text.substr(from, end - from), r)) {
            case NumberStatus::Ok: break;
            case NumberStatus::OutOfRange: refuse(tag, shown() + "is beyond the range of a 32-bit real");
            case NumberStatus::NotANumber: refuse(tag, shown() + "is no number");
          }
          at = end;
        }
        return;
      }
      case Value::Colour:
        if (!hexColourToBytes(trimBlanks(text))) refuse(tag, shown() + "is no colour (0x and one to six hex digits)");
        return;
      default: return;
    }
  }

  Cell cellOf(const Row& row, std::string_view tag, const std::string& text) {
    Cell c;
    switch (row.value) {
      case Value::Integer:
      case Value::Byte: c.integer = integerOf(text); break;
      case Value::Real: c.real = realOf(text); break;
      case Value::Colour:
      case Value::Text:
      case Value::Name: c.text = text; break;
      case Value::Code: {
        const std::string_view t = trimBlanks(text);
        const auto w = std::find_if(row.words.begin(), row.words.end(), [&](const records::Word& x) { return x.text == t; });
        c.integer = w != row.words.end() ? w->code : integerOf(t);
        break;
      }
      case Value::Slot: {
        const auto w = std::find_if(row.words.begin(), row.words.end(), [&](const records::Word& x) { return x.text == tag; });
        c.integer = text.empty() ? w->code : integerOf(text);  // a code off the table follows its fallback's word
        break;
      }
      case Value::Reserved: held_ = byteListToBytes(text); c.text = held_; break;
      case Value::Reals: c.reals = realsOf(text); c.reals.resize(row.count); break;
      default: break;
    }
    if (row.value == Value::Name && text == "(null)") c.text = {};
    return c;
  }

  void material(const Material& mat, int level, const std::string& place) {
    const records::Record& decl = materialRecord();
    declared(decl, level, mat.fields, place, [&](const Row& row, int inner) {
      if (row.tag == "*TEXTURE_LIST" && !mat.maps.empty()) {
        out_.open(inner, "*TEXTURE_LIST");
        out_.integer(inner + 1, "*TEXTURE_COUNT", static_cast<int64_t>(mat.maps.size()));
        for (size_t k = 0; k < mat.maps.size(); ++k) {
          const Nested in(*this, "*TEXTURE_LIST > *TEXTURE " + std::to_string(k));
          map(mat.maps[k], inner + 1, place + " map " + std::to_string(k));
        }
        out_.close(inner);
      } else if (row.tag == "*MATERIAL_LIST" && !mat.subMaterials.empty()) {
        out_.open(inner, "*MATERIAL_LIST");
        out_.integer(inner + 1, "*MATERIAL_COUNT", static_cast<int64_t>(mat.subMaterials.size()));
        for (size_t k = 0; k < mat.subMaterials.size(); ++k) {
          at_.push_back(k);
          material(mat.subMaterials[k], inner + 1, place + "." + std::to_string(k));
          at_.pop_back();
        }
        out_.close(inner);
      }
    });
    out_.close(level);
  }

  void map(const Map& m, int level, const std::string& place) {
    // The typed members first, in the rows' order, then the rest as the document held them.
    Fields fields;
    fields.emplace_back("*MAP_NAME", m.name);
    fields.emplace_back("*MAP_CLASS", m.mapClass);
    fields.emplace_back("*BITMAP", m.bitmap);
    fields.emplace_back("*MAP_AMOUNT", realToText(m.amount));
    if (!m.slot.empty()) fields.emplace_back("*" + m.slot, std::string());
    // fields may repeat the typed members' lines: the members win.
    for (const auto& f : m.fields) {
      const bool typed = f.first == "*MAP_NAME" || f.first == "*MAP_CLASS" || f.first == "*BITMAP" ||
                         f.first == "*MAP_AMOUNT" || f.first == "*BITMAP_MAP_CHANNEL" ||
                         (f.first.starts_with("*MAP_") && f.second.empty());
      if (!typed) fields.push_back(f);
    }
    // After the filter, where the row stands (a *RESERVED line may follow it).
    auto filter = std::find_if(fields.begin(), fields.end(), [](const auto& f) { return f.first == "*BITMAP_FILTER"; });
    fields.emplace(filter == fields.end() ? fields.end() : filter + 1, "*BITMAP_MAP_CHANNEL", std::to_string(m.channel));
    declared(textureRecord(), level, fields, place);
    out_.close(level);
  }

  void transform(const Transform& t, int level) {
    Fields fields;
    fields.emplace_back("*NODE_NAME", t.name);
    for (size_t r = 0; r < 4; ++r) {
      std::string row;
      for (size_t c = 0; c < 3; ++c) {
        if (c) row += '\t';
        appendReal(row, static_cast<float>(t.rows[r][c]));
      }
      fields.emplace_back("*TM_ROW" + std::to_string(r), std::move(row));
    }
    const Nested in(*this, "*NODE_TM");
    declared(nodeTMRecord(), level, fields, "the transform of " + t.name);
    out_.close(level);
  }

  // An object's value lines without those its typed members hold (the members win).
  static Fields ownLines(const Object& o) {
    Fields out;
    for (const auto& f : o.fields)
      if (f.first != "*NODE_NAME" && f.first != "*NODE_PARENT" && f.first != "USER DATA") out.push_back(f);
    return out;
  }

  void object(const Object& o, const std::string& place) {
    out_.setPlace(place);
    switch (o.kind) {
      case Kind::Geometry: {
        Fields fields = ownLines(o);
        fields.insert(fields.begin(), {"*NODE_NAME", o.name});
        if (!o.parentName.empty()) fields.insert(fields.begin() + 1, {"*NODE_PARENT", o.parentName});
        declared(geomObjectRecord(), 1, fields, place, [&](const Row&, int inner) { transform(o.transform, inner); });
        mesh(o.mesh, 2);
        out_.close(1);
        return;
      }
      case Kind::Light:
      case Kind::Camera:
      case Kind::AttachmentPoint: {
        const records::Record& decl = o.kind == Kind::Light    ? lightRecord()
                                      : o.kind == Kind::Camera ? cameraRecord()
                                                               : attachmentRecord();
        Fields fields = ownLines(o);
        fields.insert(fields.begin(), {"*NODE_NAME", o.name});
        size_t next = 0;
        declared(decl, 1, fields, place, [&](const Row&, int inner) {
          const Transform* t = next == 0 ? &o.transform
                               : next <= o.otherTransforms.size() ? &o.otherTransforms[next - 1]
                                                                   : nullptr;
          if (!t) refuse("*NODE_TM", "is missing, a block the record always has");
          ++next;
          transform(*t, inner);
        });
        if (o.kind == Kind::AttachmentPoint) {
          // Its line breaks are the data's own lines, which the compile reads back whole.
          if (const std::string why = userDataTrouble(o.userData); !why.empty()) refuse("USER DATA", why);
          out_.begin(2).put("USER DATA").tab().put(o.userData).end();
        }
        out_.close(1);
        return;
      }
      default:
        checkKeyword(o.record.keyword);
        record(o.record, 1);
        return;
    }
  }

  static const records::Record* declarationOf(std::string_view keyword) {
    static const records::Record* const kinds[] = {
        &simObjectRecord(), &rbCollectionRecord(), &rigidBodyRecord(), &constraintSolverRecord(), &hingeRecord(),
        &wheelRecord(),     &angularDashpotRecord(), &pointToPointRecord(), &nodeTMRecord()};
    for (const records::Record* k : kinds)
      if (k->keyword == keyword) return k;
    return nullptr;
  }

  // The children in the order they stood (a document's), or in the order the kind reads them.
  static std::vector<const Record*> childrenInOrder(const Record& r) {
    std::vector<const Record*> out;
    for (const Record& c : r.children) out.push_back(&c);
    if (r.childPlaces.size() != r.children.size() && r.keyword == "*GMID_HAVOK_RBCOLLECTION")
      std::stable_partition(out.begin(), out.end(),
                            [](const Record* c) { return c->keyword == "*GMID_HAVOK_RIGIDBODY_LIST"; });
    return out;
  }

  static bool isCount(const std::string& tag) { return tag == "*COUNT"; }

  // A list's count as the compile reads it: 16 bits, as all the game's counts are.
  // (The list is the innermost block being written: the refusal names it as the last of its keys.)
  void checkCount(const std::string& list, size_t items) {
    if (items <= 32767) return;
    keyword_ = true;
    refuse(list, "holds " + std::to_string(items) + " items; a list of the game's file holds at most 32767");
  }

  // A block the model keeps whole: a Havok record through its declaration, with the lists it holds
  // (each count the number of items written); a block of a kind without one as the lines it was.
  void record(const Record& r, int level) {
    const records::Record* decl = declarationOf(r.keyword);
    if (r.keyword == "*GMID_HAVOK_RIGIDBODY_LIST" || r.keyword == "*GMID_HAVOK_CONSTRAINT_LIST") {
      checkCount(r.keyword, r.children.size());
      out_.open(level, r.keyword);
      out_.integer(level + 1, "*COUNT", static_cast<int64_t>(r.children.size()));
      for (const Record& c : r.children) {
        checkKeyword(c.keyword);
        const Nested in(*this, c.keyword);
        record(c, level + 1);
      }
      out_.close(level);
      return;
    }
    if (r.keyword == "*GMID_HAVOK_DIS_COLLISION_PAIRS") {
      const auto pairs = std::count_if(r.fields.begin(), r.fields.end(), [](const auto& f) { return !isCount(f.first); });
      checkCount(r.keyword, size_t(pairs));
      out_.open(level, r.keyword);
      out_.integer(level + 1, "*COUNT", static_cast<int64_t>(pairs));
      // (Its block is in the place already: whoever writes it names it.)
      for (const auto& [tag, value] : r.fields)
        if (!isCount(tag)) {
          checkTag(tag);
          checkValue(tag, value, true);
          verbatim(level + 1, tag, value);
        }
      out_.close(level);
      return;
    }
    if (!decl) {
      verbatimRecord(r, level);
      return;
    }
    std::vector<const Record*> children = childrenInOrder(r);
    size_t next = 0;
    for (const Record* c : children) checkKeyword(c->keyword);
    Fields own;
    for (const auto& f : r.fields)
      if (!isCount(f.first)) own.push_back(f);
    declared(*decl, level, own, std::string(r.keyword), [&](const Row& row, int inner) {
      // A Chunk row is the record's own transform: its next *NODE_TM block.
      while (next < children.size() && children[next]->keyword != row.tag) ++next;
      if (next == children.size())
        refuse(row.tag, "is missing, a block the record always has");
      {
        const Nested in(*this, children[next]->keyword);
        record(*children[next], inner);
      }
      children.erase(children.begin() + static_cast<long>(next));
    });
    for (const Record* c : children) {
      if (c->keyword == "*GMID_HAVOK_RIGIDBODY_LIST") out_.integer(level + 1, "*COUNT", static_cast<int64_t>(c->children.size()));
      const Nested in(*this, c->keyword);
      record(*c, level + 1);
    }
    out_.close(level);
  }

  void verbatimRecord(const Record& r, int level) {
    checkKeyword(r.keyword);
    out_.open(level, r.keyword);
    size_t child = 0;
    for (size_t i = 0; i <= r.fields.size(); ++i) {
      for (; child < r.children.size() && (child < r.childPlaces.size() ? r.childPlaces[child] : r.fields.size()) <= i;
           ++child) {
        const Nested in(*this, r.children[child].keyword);
        verbatimRecord(r.children[child], level + 1);
      }
      if (i < r.fields.size()) {
        checkTag(r.fields[i].first);
        checkValue(r.fields[i].first, r.fields[i].second, true);
        verbatim(level + 1, r.fields[i].first, r.fields[i].second);
      }
    }
    out_.close(level);
  }

  // ---- the mesh ----
  static std::string_view fieldOf(const Fields& fields, std::string_view tag) {
    for (const auto& [t, v] : fields)
      if (t == tag) return v;
    return {};
  }

  void reals(int tabs, const std::string& prefix, const std::vector<Vec3>& items) {
    for (size_t i = 0; i < items.size(); ++i) {
      char* at = out_.beginLine(prefix, 4 * (1 + kMaxNumberText));
      at = writeInt(at, static_cast<int64_t>(i));
      for (float x : items[i]) {
        *at++ = '\t';
        at = writeReal(at, x);
      }
      out_.endLine(at);
    }
    (void)tabs;
  }

  void indices(const std::string& prefix, const std::vector<std::array<int32_t, 3>>& items) {
    for (size_t i = 0; i < items.size(); ++i) {
      char* at = out_.beginLine(prefix, 4 * (1 + kMaxNumberText));
      at = writeInt(at, static_cast<int64_t>(i));
      for (int32_t x : items[i]) {
        *at++ = '\t';
        at = writeInt(at, x);
      }
      out_.endLine(at);
    }
  }

  void channel(const Channel& c, int tabs, size_t faces, std::string_view what, std::string_view vertexList,
               std::string_view faceList, std::string_view vertexCount, std::string_view faceCount) {
    if (c.faces.size() != faces && !(faces == 0 && c.faces.empty()))
      throw std::invalid_argument(std::string(what) + " has " + std::to_string(c.faces.size()) + " faces, the mesh " +
                                  std::to_string(faces));
    out_.integer(tabs, vertexCount, static_cast<int64_t>(c.vertices.size()));
    out_.open(tabs, vertexList);
    reals(tabs + 1, DocumentWriter::linePrefix(tabs + 1, "*MESH_TVERT"), c.vertices);
    out_.close(tabs);
    out_.integer(tabs, faceCount, static_cast<int64_t>(faces));
    out_.open(tabs, faceList);
    indices(DocumentWriter::linePrefix(tabs + 1, "*MESH_TFACE"), c.faces);
    out_.close(tabs);
  }

  void mesh(const Mesh& mesh, int level) {
    const int tabs = level + 1;
    const size_t nf = mesh.faces.size();
    out_.open(level, "*MESH");
    out_.integer(tabs, "*TIMEVALUE", integerOf(fieldOf(mesh.fields, "*TIMEVALUE")));
    out_.integer(tabs, "*MESH_NUMVERTEX", static_cast<int64_t>(mesh.vertices.size()));
    out_.integer(tabs, "*MESH_NUMFACES", static_cast<int64_t>(nf));
    out_.open(tabs, "*MESH_VERTEX_LIST");
    reals(tabs + 1, DocumentWriter::linePrefix(tabs + 1, "*MESH_VERTEX"), mesh.vertices);
    out_.close(tabs);
    out_.open(tabs, "*MESH_FACE_LIST");
    const std::string facePrefix = DocumentWriter::linePrefix(tabs + 1, "*MESH_FACE");
    for (size_t i = 0; i < nf; ++i) {
      const Face& f = mesh.faces[i];
      // The face number right-aligned in four characters, as the decompile writes it.
      char* at = out_.beginLine(facePrefix, 5 * kMaxNumberText + 40);
      std::memcpy(at, "   ", 3);
      at = writeInt(at + (i < 10) + (i < 100) + (i < 1000), static_cast<int64_t>(i));
      static constexpr std::string_view kLabels[] = {"\tA:   ", "\tB:   ", "\tC:   "};
      for (size_t k = 0; k < 3; ++k) {
        std::memcpy(at, kLabels[k].data(), kLabels[k].size());
        at = writeInt(at + kLabels[k].size(), f.corners[k]);
      }
      std::memcpy(at, "\t*MESH_MTLID ", 13);
      out_.endLine(writeInt(at + 13, f.materialId));
    }
    out_.close(tabs);
    if (!mesh.texture.vertices.empty())
      channel(mesh.texture, tabs, nf, "the texture vertices", "*MESH_TVERTLIST", "*MESH_TFACELIST", "*MESH_NUMTVERTEX",
              "*MESH_NUMTFACES");
    for (const Channel& c : mesh.mappingChannels) {
      out_.integer(tabs, "*MESH_MAPPINGCHANNEL", c.number);
      out_.line(tabs, "{");
      if (std::string_view kept = fieldOf(c.fields, kReservedTag); !kept.empty()) {
        const Nested in(*this, "*MESH > *MESH_MAPPINGCHANNEL " + std::to_string(c.number));
        checkValue(kReservedTag, kept, false);
        out_.text(tabs + 1, kReservedTag, kept);
      }
      channel(c, tabs + 1, nf, "mapping channel " + std::to_string(c.number), "*MESH_TVERTLIST", "*MESH_TFACELIST",
              "*MESH_NUMTVERTEX", "*MESH_NUMTFACES");
      out_.close(tabs);
    }
    if (!mesh.colours.vertices.empty())
      channel(mesh.colours, tabs, nf, "the colour vertices", "*MESH_CVERTLIST", "*MESH_CFACELIST", "*MESH_NUMCVERTEX",
              "*MESH_NUMCFACES");
    if (nf > 0) {
      if (mesh.faceNormals.size() != nf || mesh.cornerNormals.size() != nf)
        throw std::invalid_argument("the mesh's normals do not match its faces");
      out_.open(tabs, "*MESH_NORMALS");
      const std::string facePrefixN = DocumentWriter::linePrefix(tabs + 1, "*MESH_FACENORMAL");
      const std::string cornerPrefix = DocumentWriter::linePrefix(tabs + 2, "*MESH_VERTEXNORMAL");
      for (size_t i = 0; i < nf; ++i) {
        char* at = writeInt(out_.beginLine(facePrefixN, 4 * (1 + kMaxNumberText)), static_cast<int64_t>(i));
        for (float x : mesh.faceNormals[i]) {
          *at++ = '\t';
          at = writeReal(at, x);
        }
        out_.endLine(at);
        for (size_t k = 0; k < 3; ++k) {
          at = writeInt(out_.beginLine(cornerPrefix, 4 * (1 + kMaxNumberText)), mesh.faces[i].corners[k]);
          for (float x : mesh.cornerNormals[i][k]) {
            *at++ = '\t';
            at = writeReal(at, x);
          }
          out_.endLine(at);
        }
      }
      out_.close(tabs);
    }
    // The stored value where it says the same as the model (it may be other than 0 and 1).
    std::string_view cull = fieldOf(mesh.fields, "*BACKFACE_CULL");
    int64_t cullValue = cull.empty() ? 1 : integerOf(cull);
    if ((cullValue != 0) != mesh.backfaceCull) cullValue = mesh.backfaceCull ? 1 : 0;
    out_.integer(tabs, "*BACKFACE_CULL", cullValue);
    out_.integer(tabs, "*MATERIAL_REF", mesh.materialRef);
    out_.close(level);
  }

  DocumentWriter& out_;
  std::vector<std::string>& notes_;
  LineError::In in_ = LineError::In::Header;
  std::vector<size_t> at_;
  std::vector<std::string> blocks_;
  bool keyword_ = false;  // an object's own keyword is being checked
  std::string held_;  // the bytes of a *RESERVED line while its row is written
};

}  // namespace

LineError::LineError(In where, std::vector<size_t> place, std::string inBlock, std::string lineTag, std::string reason)
    : std::invalid_argument(lineTag + " " + reason),
      in(where),
      at(std::move(place)),
      block(std::move(inBlock)),
      tag(std::move(lineTag)),
      why(std::move(reason)) {}

void writeDocument(const Model& m, DocumentWriter& out, std::vector<std::string>* notes) {
  std::vector<std::string> mine;
  Writer(out, notes ? *notes : mine).model(m);
}

std::string writeDocument(const Model& m, std::vector<std::string>* notes) {
  DocumentWriter out;
  writeDocument(m, out, notes);
  return std::move(out.text());
}

}  // namespace gmf::model
