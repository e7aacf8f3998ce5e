// Builds the model from a document's block tree, one line at a time: a binary's document comes from
// the decompile in blocks and is never held whole.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "format/bytes.hpp"
#include "convert/decompiler.hpp"
#include "files/workers.hpp"
#include "format/progress_log.hpp"
#include "format/real_chars.hpp"
#include "format/real_text.hpp"
#include "kinds.hpp"
#include "model/model.hpp"

namespace gmf::model {
namespace {

// Skips TABs and spaces, not CR or LF. The result is a view into the same characters, and an
// all-blank text gives an empty view.
std::string_view trimLeft(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == '\t' || s[i] == ' ')) ++i;
  return s.substr(i);
}

std::string_view trimRight(std::string_view s) {
  while (!s.empty() && (s.back() == '\t' || s.back() == ' ')) s.remove_suffix(1);
  return s;
}

// Blank-separated numbers of a value text, scanned in place.
class Numbers {
 public:
  explicit Numbers(std::string_view text) : rest_(text) {}
  bool next(std::string_view& piece) {
    rest_ = trimLeft(rest_);
    if (rest_.empty()) return false;
    size_t n = 0;
    while (n < rest_.size() && rest_[n] != '\t' && rest_[n] != ' ') ++n;
    piece = rest_.substr(0, n);
    rest_.remove_prefix(n);
    return true;
  }
  float real() {
    std::string_view p;
    if (!next(p)) return 0.0f;
    // The decompile writes the shortest text of each real, which from_chars reads back exactly;
    // anything else (a "D" exponent, "NAN(...)", a stray character) takes the document's own rules.
    float v;
    auto [end, ec] = realFromChars(p.data(), p.data() + p.size(), v);
    // NaNs and infinities too: from_chars gives a NaN without its payload bits.
    if (ec == std::errc() && end == p.data() + p.size() && p[0] != '+' && p.find_first_of("NnIi") == p.npos) return v;
    return parseReal(p);
  }
  int64_t integer() {
    std::string_view p;
    if (!next(p)) return 0;
    int64_t i;
    auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), i);
    if (ec == std::errc() && end == p.data() + p.size()) return i;
    double v = parseNumber(p);
    return std::isfinite(v) ? static_cast<int64_t>(std::clamp(roundHalfEven(v), -9.0e15, 9.0e15)) : 0;
  }

 private:
  std::string_view rest_;
};

int32_t toInt(std::string_view text) {
  int32_t i;
  text = trimLeft(text);
  // The quick path needs the number to reach the end of the text. faceLine passes the rest of its
  // line, so for " 2 B: 0" from_chars stops after the 2 and the result comes from parseNumber
  // instead.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), i);
  if (ec == std::errc() && end == text.data() + text.size()) return i;
  double v = parseNumber(text);
  if (!std::isfinite(v)) return 0;
  // Clamping before the cast keeps it defined: a text of 3000000000 overflows from_chars, arrives
  // here as a double and becomes 2147483647.
  return static_cast<int32_t>(std::clamp(roundHalfEven(v), -2147483648.0, 2147483647.0));
}

// "0xBBGGRR" as the document writes it: the stored bytes red, green, blue, read as a little-endian
// number (the game's own exports drop leading zeros).
Rgb toColour(std::string_view text) {
  text = trimLeft(text);
  if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  uint32_t v = 0;
  std::from_chars(text.data(), text.data() + text.size(), v, 16);
  return {(v & 0xFF) / 255.0f, ((v >> 8) & 0xFF) / 255.0f, ((v >> 16) & 0xFF) / 255.0f};
}

std::string_view nameValue(std::string_view v) { return v == "(null)" ? std::string_view{} : v; }

// The kinds of block that can be open, each deciding how the lines inside it are read. Root is
// what an empty stack reports and is not pushed; Skipped marks a block whose whole content is
// dropped, nested blocks included.
enum class Frame {
  Root,
  Scene,
  MaterialList,
  Material,
  TextureList,
  Texture,
  ObjectList,
  Object,
  NodeTM,
  Mesh,
  VertexList,
  FaceList,
  Normals,
  TVertList,
  TFaceList,
  MappingChannel,
  Record,
  Skipped,
};

// The model as it is being read: a stack of the open blocks, each naming what its lines fill.
class Builder {
 public:
  explicit Builder(Model& model) : m_(model) {}

  // Takes one line without its LF. A line outside lists and user data is held back in pending_
  // until the next one shows what it is: after a "{" open() uses it as a keyword, otherwise
  // flushPending() hands it to valueLine(). The view need not outlive the call.
  void line(std::string_view raw) {
    ++lineNumber_;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    if (inUserData_) {
      userDataLine(raw);
      return;
    }
    std::string_view text = trimLeft(raw);
    if (text.substr(0, 10) == "USER DATA\t" || text == "USER DATA") {
      // Never a block's keyword: what follows is the data, whatever it holds.
      flushPending();
      // Read at once instead of being held back, because the second line of the data could itself
      // be a lone "{" and would then be taken for the start of a block.
      valueLine(text);
      return;
    }
    // This test has to come before the flush below, since open() needs the keyword still pending.
    // A blank line flushes too, so the "{" must stand directly under its keyword.
    if (text == "{") {
      open();
      return;
    }
    flushPending();
    if (text.empty()) return;
    if (text == "}") {
      close();
      return;
    }
    if (inList()) {
      // List items never open a block: read in place, without waiting for the next line.
      valueLine(text);
      return;
    }
    pending_.assign(text.data(), text.size());
    hasPending_ = true;
  }

  // To be called once after the last line: a final keyword may still be waiting for a successor
  // that will not come.
  void finish() {
    flushPending();
    if (inUserData_) endUserData();
  }

 private:
  struct Open {
    Frame frame;
    // The type behind the pointer depends on the frame, and open() and valueLine() must agree on
    // it: a Mesh for VertexList, FaceList and Normals, but a Channel for TVertList and TFaceList.
    // Targets are often vector elements; they stay put because a list gains its next element once
    // the previous element's block has closed.
    void* target = nullptr;
  };

  // A keyword line is a block's when the next line is "{": it waits for that line.
  void flushPending() {
    if (!hasPending_) return;
    hasPending_ = false;
    valueLine(pending_);
  }

  void warn(const std::string& message) {
    // A badly damaged file could say the same thing millions of times: keep the first ones, and
    // count the rest in one last line.
    constexpr size_t kKept = 100;
    // With 150 warnings the first 100 are kept and entry 101 ends up as "and 50 more warnings",
    // rewritten on each further call. The line number is that of the line being read, so a warning
    // from open() names the line of the "{", one below the keyword.
    if (m_.warnings.size() < kKept) {
      m_.warnings.push_back("line " + std::to_string(lineNumber_) + ": " + message);
    } else {
      ++warningsLeftOut_;
      const std::string more = "and " + std::to_string(warningsLeftOut_) + " more warnings";
      if (m_.warnings.size() == kKept) m_.warnings.push_back(more);
      else m_.warnings.back() = more;
    }
  }

  Open top() const { return stack_.empty() ? Open{Frame::Root} : stack_.back(); }
  bool inList() const {
    if (stack_.empty()) return false;
    Frame f = stack_.back().frame;
    return f == Frame::VertexList || f == Frame::FaceList || f == Frame::Normals || f == Frame::TVertList ||
           f == Frame::TFaceList;
  }

  void open() {
    std::string keyword = hasPending_ ? pending_ : std::string();
    hasPending_ = false;
    std::string_view tag = keyword;
    std::string_view value;
    if (size_t tab = keyword.find('\t'); tab != std::string::npos) {
      tag = std::string_view(keyword).substr(0, tab);
      value = std::string_view(keyword).substr(tab + 1);
    }
    Open parent = top();
    Open next{Frame::Skipped};
    switch (parent.frame) {
      case Frame::Root:
        if (tag == "*SCENE")
          next = {Frame::Scene};
        else if (tag == "*MATERIAL_LIST")
          next = {Frame::MaterialList, &m_.materials};
        else if (tag == "*OBJECT_LIST")
          next = {Frame::ObjectList};
        break;
      case Frame::MaterialList:
        if (tag == "*MATERIAL") {
          auto* list = static_cast<std::vector<Material>*>(parent.target);
          next = {Frame::Material, &list->emplace_back()};
        }
        break;
      case Frame::Material: {
        auto* mat = static_cast<Material*>(parent.target);
        if (tag == "*TEXTURE_LIST")
          next = {Frame::TextureList, mat};
        else if (tag == "*MATERIAL_LIST")
          next = {Frame::MaterialList, &mat->subMaterials};
        break;
      }
      case Frame::TextureList:
        if (tag == "*TEXTURE") next = {Frame::Texture, &static_cast<Material*>(parent.target)->maps.emplace_back()};
        break;
      case Frame::ObjectList: {
        Object& o = m_.objects.emplace_back();
        o.keyword = std::string(tag);
        if (tag == "*GEOMOBJECT")
          o.kind = Kind::Geometry;
        else if (tag == "*LIGHT")
          o.kind = Kind::Light;
        else if (tag == "*CAMERA")
          o.kind = Kind::Camera;
        else if (tag == "*GMID_ATTACHMENTPT")
          o.kind = Kind::AttachmentPoint;
        else if (tag.substr(0, 11) == "*GMID_HAVOK")
          o.kind = Kind::Physics;
        if (o.kind == Kind::Physics || o.kind == Kind::Other) {
          o.record.keyword = o.keyword;
          next = {Frame::Record, &o.record};
        } else {
          next = {Frame::Object, &o};
        }
        break;
      }
      case Frame::Object: {
        auto* o = static_cast<Object*>(parent.target);
        if (tag == "*NODE_TM") {
          Transform* t = &o->transform;
          if (o->hasTransform) t = &o->otherTransforms.emplace_back();
          o->hasTransform = true;
          next = {Frame::NodeTM, t};
        } else if (tag == "*MESH") {
          next = {Frame::Mesh, &o->mesh};
        }
        break;
      }
      case Frame::Mesh: {
        auto* mesh = static_cast<Mesh*>(parent.target);
        if (tag == "*MESH_VERTEX_LIST")
          next = {Frame::VertexList, mesh};
        else if (tag == "*MESH_FACE_LIST")
          next = {Frame::FaceList, mesh};
        else if (tag == "*MESH_NORMALS")
          next = {Frame::Normals, mesh};
        else if (tag == "*MESH_TVERTLIST")
          next = {Frame::TVertList, &mesh->texture};
        else if (tag == "*MESH_TFACELIST")
          next = {Frame::TFaceList, &mesh->texture};
        else if (tag == "*MESH_CVERTLIST")
          next = {Frame::TVertList, &mesh->colours};
        else if (tag == "*MESH_CFACELIST")
          next = {Frame::TFaceList, &mesh->colours};
        else if (tag == "*MESH_MAPPINGCHANNEL") {
          Channel& c = mesh->mappingChannels.emplace_back();
          c.number = toInt(value);
          next = {Frame::MappingChannel, &c};
        }
        break;
      }
      case Frame::MappingChannel: {
        auto* c = static_cast<Channel*>(parent.target);
        if (tag == "*MESH_TVERTLIST")
          next = {Frame::TVertList, c};
        else if (tag == "*MESH_TFACELIST")
          next = {Frame::TFaceList, c};
        break;
      }
      case Frame::Record: {
        auto* r = static_cast<Record*>(parent.target);
        r->childPlaces.push_back(r->fields.size());
        Record& child = r->children.emplace_back();
        child.keyword = keyword;
        next = {Frame::Record, &child};
        break;
      }
      default:
        break;
    }
    if (next.frame == Frame::Skipped && parent.frame != Frame::Skipped)
      warn("block " + keyword + " is not part of the model; left out");
    stack_.push_back(next);
  }

  void close() {
    if (stack_.empty()) {
      warn("a closing brace without its block");
      return;
    }
    stack_.pop_back();
  }

  void valueLine(std::string_view text) {
    std::string_view tag = text, value;
    // A transform's row puts a blank, not a TAB, between its tag and its first value; wherever the
    // row stands (an object's *NODE_TM or a Havok record's copy), its tag is "*TM_ROWn" alone.
    const bool row = text.size() >= 9 && text.substr(0, 7) == "*TM_ROW" && text[7] >= '0' && text[7] <= '3' &&
                     text[8] == ' ';
    if (size_t cut = row ? 8 : text.find('\t'); cut != std::string_view::npos) {
      tag = text.substr(0, cut);
      value = text.substr(cut + 1);
    }
    Open at = top();
    switch (at.frame) {
      case Frame::Root:
        m_.header.emplace_back(tag, value);
        break;
      case Frame::Scene:
        m_.scene.emplace_back(tag, value);
        break;
      case Frame::Material:
        materialLine(*static_cast<Material*>(at.target), tag, value);
        break;
      case Frame::Texture:
        mapLine(*static_cast<Map*>(at.target), tag, value);
        break;
      case Frame::Object:
        objectLine(*static_cast<Object*>(at.target), tag, value);
        break;
      case Frame::NodeTM:
        tmLine(*static_cast<Transform*>(at.target), text, tag, value);
        break;
      case Frame::Mesh:
        meshLine(*static_cast<Mesh*>(at.target), tag, value);
        break;
      case Frame::VertexList:
        if (tag == "*MESH_VERTEX") vertexLine(static_cast<Mesh*>(at.target)->vertices, value);
        break;
      case Frame::FaceList:
        if (tag == "*MESH_FACE") faceLine(*static_cast<Mesh*>(at.target), text);
        break;
      case Frame::Normals:
        normalLine(*static_cast<Mesh*>(at.target), tag, value);
        break;
      case Frame::TVertList:
        if (tag == "*MESH_TVERT" || tag == "*MESH_VERTCOL")
          vertexLine(static_cast<Channel*>(at.target)->vertices, value);
        break;
      case Frame::TFaceList:
        if (tag == "*MESH_TFACE" || tag == "*MESH_CFACE") tfaceLine(*static_cast<Channel*>(at.target), value);
        break;
      case Frame::MappingChannel:
        // Its counts (the lists carry their own items) and the bytes kept beside them.
        static_cast<Channel*>(at.target)->fields.emplace_back(tag, value);
        break;
      case Frame::Record:
        static_cast<Record*>(at.target)->fields.emplace_back(tag, value);
        break;
      default:
        break;
    }
  }

  static void materialLine(Material& mat, std::string_view tag, std::string_view value) {
    if (tag == "*MATERIAL_REF_NO")
      mat.refNo = toInt(value);
    else if (tag == "*MATERIAL_NAME")
      mat.name = nameValue(value);
    else if (tag == "*MATERIAL_CLASS")
      mat.materialClass = value;
    else if (tag == "*MATERIAL_AMBIENT")
      mat.ambient = toColour(value);
    else if (tag == "*MATERIAL_DIFFUSE")
      mat.diffuse = toColour(value);
    else if (tag == "*MATERIAL_SPECULAR")
      mat.specular = toColour(value);
    else if (tag == "*MATERIAL_SHINE")
      mat.shine = parseReal(value);
    else if (tag == "*MATERIAL_SHINESTRENGTH")
      mat.shineStrength = parseReal(value);
    else if (tag == "*MATERIAL_TRANSPARENCY")
      mat.transparency = parseReal(value);
    else if (tag == "*MATERIAL_SELFILLUM")
      mat.selfIllum = parseReal(value);
    // Runs for decoded lines too, so fields holds the material's lines complete and in order. The
    // map, object and mesh readers differ: they keep just the lines they do not decode.
    mat.fields.emplace_back(tag, value);
  }

  static void mapLine(Map& map, std::string_view tag, std::string_view value) {
    if (tag == "*MAP_NAME")
      map.name = nameValue(value);
    else if (tag == "*MAP_CLASS")
      map.mapClass = value;
    else if (tag == "*BITMAP")
      map.bitmap = nameValue(value);
    else if (tag == "*MAP_AMOUNT")
      map.amount = parseReal(value);
    else if (tag == "*BITMAP_MAP_CHANNEL")
      map.channel = toInt(value);
    else if (tag.substr(0, 5) == "*MAP_" && value.empty())
      map.slot = tag.substr(1);
    map.fields.emplace_back(tag, value);
  }

  void objectLine(Object& o, std::string_view tag, std::string_view value) {
    if (tag == "*NODE_NAME") {
      o.name = nameValue(value);
    } else if (tag == "*NODE_PARENT") {
      o.parentName = value;
    }
    if (tag == "USER DATA") {
      // The data runs on over the following lines up to the first line holding a closing brace,
      // which is the point's own.
      o.userData = value;
      userDataOwner_ = &o;
      inUserData_ = true;
    } else {
      o.fields.emplace_back(tag, value);
    }
  }

  void userDataLine(std::string_view raw) {
    if (raw.find('}') != std::string_view::npos) {
      endUserData();
      // The flag must be down before this call, or line() would send the text straight back here
      // without end. line() also counts it a second time, which the decrement below undoes.
      line(raw);  // the point's closing brace, read again as a line
      --lineNumber_;
      return;
    }
    // The break goes in front of each further line, so the data has none at its end: "USER DATA",
    // TAB, "a", then "b" and "}" give "a", CR LF, "b". The source's own line breaks are not kept,
    // as lines arrive here without them.
    userDataOwner_->userData += "\r\n";
    userDataOwner_->userData += raw;
  }

  void endUserData() {
    inUserData_ = false;
    userDataOwner_ = nullptr;
  }

  void tmLine(Transform& t, std::string_view text, std::string_view tag, std::string_view value) {
    if (tag == "*NODE_NAME") {
      t.name = nameValue(text.substr(std::min(text.size(), tag.size() + 1)));
      t.fields.emplace_back(tag, value);
      return;
    }
    // "*TM_ROW0 " is followed by its first value without a TAB.
    if (text.size() >= 8 && text.substr(0, 7) == "*TM_ROW" && text[7] >= '0' && text[7] <= '3') {
      t.fields.emplace_back(text.substr(0, 8), text.substr(std::min(text.size(), size_t(9))));
      Numbers n(text.substr(8));
      auto& row = t.rows[static_cast<size_t>(text[7] - '0')];
      for (double& v : row) v = n.real();
      return;
    }
    t.fields.emplace_back(tag, value);
  }

  void meshLine(Mesh& mesh, std::string_view tag, std::string_view value) {
    if (tag == "*MESH_NUMVERTEX")
      reserveCount(mesh.vertices, value);
    else if (tag == "*MESH_NUMFACES")
      reserveCount(mesh.faces, value);
    else if (tag == "*BACKFACE_CULL")
      mesh.backfaceCull = toInt(value) != 0;
    else if (tag == "*MATERIAL_REF")
      mesh.materialRef = toInt(value);
    mesh.fields.emplace_back(tag, value);
  }

  template <class V>
  static void reserveCount(V& v, std::string_view value) {
    int32_t n = toInt(value);
    // A count is a promise of the file, not of memory: reserve only what a line could hold.
    if (n > 0) v.reserve(static_cast<size_t>(std::min(n, 1 << 24)));
  }

  void vertexLine(std::vector<Vec3>& list, std::string_view value) {
    Numbers n(value);
    int64_t index = n.integer();
    // Items are stored in order of arrival and the written index is merely checked: item 7
    // arriving in a list of 5 is warned about and stored at position 5.
    if (index != static_cast<int64_t>(list.size())) {
      warn("item " + std::to_string(index) + " out of order; read as item " + std::to_string(list.size()));
    }
    Vec3 v;
    for (float& c : v) c = n.real();
    list.push_back(v);
  }

  // "*MESH_FACE 0 A: 2 B: 0 C: 3 *MESH_MTLID 1", in any spacing.
  void faceLine(Mesh& mesh, std::string_view text) {
    Face f;
    const char* labels[3] = {"A:", "B:", "C:"};
    for (int k = 0; k < 3; ++k) {
      // The colon makes the label unambiguous, since the A and C in "*MESH_FACE" have none behind
      // them. A missing corner becomes -1, so users of the faces must be ready for a negative
      // index.
      size_t at = text.find(labels[k]);
      if (at == std::string_view::npos) {
        warn("a face without its corner " + std::string(labels[k], 1));
        f.corners[static_cast<size_t>(k)] = -1;
      } else {
        f.corners[static_cast<size_t>(k)] = toInt(text.substr(at + 2));
      }
    }
    if (size_t at = text.find("*MESH_MTLID"); at != std::string_view::npos) f.materialId = toInt(text.substr(at + 11));
    mesh.faces.push_back(f);
  }

  void normalLine(Mesh& mesh, std::string_view tag, std::string_view value) {
    Numbers n(value);
    // Each face normal opens a new set of three corner normals, and the vertex normals after it
    // fill that set in order. faceNormals and cornerNormals thus grow together, and the indices
    // written in the file are read past without being used.
    if (tag == "*MESH_FACENORMAL") {
      n.integer();
      Vec3 v;
      for (float& c : v) c = n.real();
      mesh.faceNormals.push_back(v);
      mesh.cornerNormals.push_back({});
      corner_ = 0;
    } else if (tag == "*MESH_VERTEXNORMAL") {
      // The empty test covers a mesh that starts with a vertex normal, when corner_ still counts
      // for an earlier mesh. The second test drops a fourth normal, which would write past the
      // array of three.
      if (mesh.cornerNormals.empty() || corner_ > 2) {
        warn("a vertex normal outside a face's three");
        return;
      }
      n.integer();
      Vec3& v = mesh.cornerNormals.back()[corner_++];
      for (float& c : v) c = n.real();
    }
  }

  void tfaceLine(Channel& c, std::string_view value) {
    Numbers n(value);
    n.integer();
    std::array<int32_t, 3> f;
    // Narrowed from 64 bits by clamping instead of wrapping: any negative index becomes -1 and
    // 5000000000 becomes INT32_MAX.
    for (int32_t& i : f) i = static_cast<int32_t>(std::clamp<int64_t>(n.integer(), -1, INT32_MAX));
    c.faces.push_back(f);
  }

  Model& m_;
  std::vector<Open> stack_;
  std::string pending_;
  bool hasPending_ = false;
  bool inUserData_ = false;
  Object* userDataOwner_ = nullptr;
  size_t corner_ = 0;
  size_t lineNumber_ = 0;
  size_t warningsLeftOut_ = 0;  // past the first warnings kept
};

// Cuts blocks of text into lines; a line may straddle two blocks.
class LineFeeder {
 public:
  explicit LineFeeder(Builder& b) : b_(b) {}
  // A line lying wholly in the block is passed on without a copy; otherwise its pieces gather in
  // carry_. A CR LF cut between two blocks works as well: "abc" with its CR waits in carry_, the
  // next block starts with the LF, and the Builder then strips the CR.
  void feed(std::string_view block) {
    while (!block.empty()) {
      const void* nl = std::memchr(block.data(), '\n', block.size());
      if (!nl) {
        carry_.append(block);
        return;
      }
      size_t n = static_cast<size_t>(static_cast<const char*>(nl) - block.data());
      if (carry_.empty()) {
        b_.line(block.substr(0, n));
      } else {
        carry_.append(block.substr(0, n));
        b_.line(carry_);
        carry_.clear();
      }
      block.remove_prefix(n + 1);
    }
  }
  void finish() {
    // The last line may have no LF. It has to reach the Builder before b_.finish(), which flushes
    // it if it was held back as a possible keyword.
    if (!carry_.empty()) b_.line(carry_);
    carry_.clear();
    b_.finish();
  }

 private:
  Builder& b_;
  std::string carry_;
};

// A bounded queue between one writing and one reading thread, which is why notify_one is enough on
// both sides. push() blocks while kDepth blocks wait, so the reader must go on popping until the
// queue is closed, and close() belongs after the last push().
class BlockQueue {
 public:
  void push(std::string block) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return blocks_.size() < kDepth; });
    blocks_.push_back(std::move(block));
    ready_.notify_one();
  }
  void close() {
    std::lock_guard lock(mutex_);
    // Set under the mutex, so a reader that has just found the queue empty cannot miss the wake-up
    // between its test and its sleep.
    closed_ = true;
    ready_.notify_one();
  }
  // The next block, or none once the queue is closed and empty.
  std::optional<std::string> pop() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !blocks_.empty() || closed_; });
    // Emptiness is tested rather than closed_, so blocks still queued at closing time are
    // delivered before the end is reported.
    if (blocks_.empty()) return std::nullopt;
    std::string b = std::move(blocks_.front());
    blocks_.pop_front();
    room_.notify_one();
    return b;
  }

 private:
  static constexpr size_t kDepth = 8;
  std::mutex mutex_;
  std::condition_variable ready_, room_;
  std::deque<std::string> blocks_;
  bool closed_ = false;
};

void linkParents(Model& m) {
  for (size_t i = 0; i < m.objects.size(); ++i) {
    Object& o = m.objects[i];
    if (o.parentName.empty()) continue;
    // The nearest earlier object of that name: a child may carry its parent's own name.
    for (size_t j = i; j-- > 0;) {
      if (m.objects[j].name == o.parentName && m.objects[j].hasTransform) {
        // Gives every link found here an index lower than the child's own. The walk in
        // worldTransform() and the single pass in physicsOnly() both depend on that.
        o.parent = static_cast<int>(j);
        break;
      }
    }
    if (o.parent < 0)
      m.warnings.push_back("object " + o.name + ": parent " + o.parentName +
                           " is not an earlier object; placed at the top");
  }
}

// The decompile names a file's length rule only once it has seen every chunk; a document it handed on
// before then lacks the line, which the model takes where the decompile writes it: after a model type
// that comes first, otherwise before the first block.
void addLengthsLine(Model& m, LengthRule rule) {
  if (rule != LengthRule::Payload) return;
  for (const auto& [tag, value] : m.header)
    if (tag == kLengthsTag) return;
  auto at = m.header.begin();
  while (at != m.header.end() && (at->first == "GMA" || at->first == "*GABRIEL_ASCIIEXPORT")) ++at;
  if (at != m.header.end() && at->first == "*MODEL_TYPE") ++at;
  m.header.insert(at, {std::string(kLengthsTag), "payload"});
}

}  // namespace

// The first field of that tag wins. An absent tag and one with an empty value both return empty
// text, so callers cannot tell them apart.
std::string_view Record::value(std::string_view tag) const {
  for (const auto& [t, v] : fields)
    if (t == tag) return v;
  return {};
}

// The point is a row vector: rows 0 to 2 are the images of the axes and row 3 is the translation,
// so the origin maps to row 3. Sums are formed in double and narrowed at the end.
Vec3 Transform::apply(const Vec3& p) const {
  Vec3 out;
  for (size_t c = 0; c < 3; ++c)
    out[c] = static_cast<float>(p[0] * rows[0][c] + p[1] * rows[1][c] + p[2] * rows[2][c] + rows[3][c]);
  return out;
}

Transform Transform::then(const Transform& outer) const {
  Transform t;
  t.name = name;
  for (size_t r = 0; r < 4; ++r)
    for (size_t c = 0; c < 3; ++c) {
      double v = rows[r][0] * outer.rows[0][c] + rows[r][1] * outer.rows[1][c] + rows[r][2] * outer.rows[2][c];
      // Just the translation row picks up the outer translation. With a local offset of 1 in x,
      // and an outer transform that scales by 2 and moves by 10, x becomes 1 * 2 + 10 = 12.
      t.rows[r][c] = v + (r == 3 ? outer.rows[3][c] : 0.0);
    }
  return t;
}

const Map* Material::map(std::string_view slot) const {
  for (const Map& m : maps)
    if (m.slot == slot) return &m;
  return nullptr;
}

const Channel* Mesh::channel(int number) const {
  // Number 1 is answered from the mesh's own texture lists, even if a mapping channel block
  // carries the same number. The pointer returned refers into the mesh and lasts as long as its
  // lists are unchanged.
  if (number == 1) return texture.empty() ? nullptr : &texture;
  for (const Channel& c : mappingChannels)
    if (c.number == number && !c.empty()) return &c;
  return nullptr;
}

Transform Model::worldTransform(size_t object) const {
  // at() throws for an index out of range. From there the order matters: the object's own
  // transform comes first and each parent is applied after it, from the nearest to the outermost.
  Transform t = objects.at(object).transform;
  // Parents are earlier objects, so this walk always ends.
  for (int p = objects[object].parent; p >= 0; p = objects[static_cast<size_t>(p)].parent)
    t = t.then(objects[static_cast<size_t>(p)].transform);
  return t;
}

Vec3 Model::worldPosition(size_t object) const { return worldTransform(object).apply({0, 0, 0}); }

// Walks the record trees with its own stack, parent before children. Pushing in reverse restores
// document order: for A with children B and C, followed by D, the visits run A, B, C, D. The
// pointers refer into the model and last while its objects and records are unchanged.
std::vector<const Record*> Model::rigidBodies() const {
  std::vector<const Record*> bodies, todo;
  for (auto it = objects.rbegin(); it != objects.rend(); ++it)
    if (it->kind == Kind::Physics) todo.push_back(&it->record);
  while (!todo.empty()) {
    const Record* r = todo.back();
    todo.pop_back();
    if (r->keyword == "*GMID_HAVOK_RIGIDBODY") bodies.push_back(r);
    for (auto c = r->children.rbegin(); c != r->children.rend(); ++c) todo.push_back(&*c);
  }
  return bodies;
}

std::vector<bool> Model::physicsOnly() const {
  std::set<std::string_view> proxies, collisionMeshes;
  for (const Record* b : rigidBodies()) {
    std::string_view proxy = b->value("*GEOMETRY_PROXY_NAME");
    if (!proxy.empty() && proxy != "(null)") proxies.insert(proxy);
    if (toInt(b->value("*USE_DISPLAY_PROXY")) != 0) collisionMeshes.insert(b->value("*NODE_NAME"));
  }
  std::vector<bool> hidden(objects.size(), false), underBody(objects.size(), false);
  for (size_t i = 0; i < objects.size(); ++i) {
    const Object& o = objects[i];
    // Parents are earlier objects, so one pass finds every compound part under a body.
    if (o.parent >= 0) {
      auto p = static_cast<size_t>(o.parent);
      // The mark passes down through objects of any kind: with a collision mesh at 0, a helper at
      // 1 below it and a mesh at 2 below that, 1 is marked by name and 2 through 1. Geometry alone
      // is then reported as hidden.
      underBody[i] = underBody[p] || collisionMeshes.count(objects[p].name) > 0;
    }
    hidden[i] =
        o.kind == Kind::Geometry && (proxies.count(o.name) > 0 || collisionMeshes.count(o.name) > 0 || underBody[i]);
  }
  return hidden;
}

Model readModel(std::string_view bytes) {
  Model m;
  Builder builder(m);
  LineFeeder feeder(builder);
  if (bytes.substr(0, 3) == "GMI") {
    NullLog log;
    DecompileResult r;
    if (!kThreadsAvailable) {
      // Without threads the decompile hands each block straight to the reading.
      r = decompileBinary(bytes, log, standardKinds(), [&](std::string_view block) { feeder.feed(block); });
    } else {
      // The decompile writes on one thread while this one reads: each hands the other its blocks
      // through a short queue, so neither waits long and no more than a few blocks are held.
      BlockQueue queue;
      std::exception_ptr failed;
      std::thread reader([&] {
        while (std::optional<std::string> block = queue.pop()) {
          if (failed) continue;  // drained, so that the decompile never waits for room
          try {
            feeder.feed(*block);
          } catch (...) {
            failed = std::current_exception();
          }
        }
      });
      try {
        r = decompileBinary(bytes, log, standardKinds(),
                            [&](std::string_view block) { queue.push(std::string(block)); });
      } catch (...) {
        queue.close();
        reader.join();
        throw;
      }
      queue.close();
      reader.join();
      if (failed) std::rethrow_exception(failed);
    }
    if (r.status != DecompileStatus::Successful) {
      ReadStop stop{r.stopOffset, r.stopPath, r.stopReason};
      throw ReadError("at byte " + std::to_string(r.stopOffset) + ": " + r.stopReason, std::move(stop));
    }
    if (r.lengthsLineMissing) addLengthsLine(m, r.lengths);
  } else if (bytes.substr(0, 3) == "GMA") {
    feeder.feed(bytes);
  } else {
    throw ReadError("neither a binary GMF file (GMI) nor an ASCII GMF document (GMA)");
  }
  feeder.finish();
  linkParents(m);
  return m;
}

Model readModel(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) throw ReadError("no such file");
  FileBytes data = FileBytes::read(path);
  // Tells a failed read from a file that is truly empty. The empty one goes on to the call below,
  // which rejects it for having neither signature.
  if (data.view().empty() && std::filesystem::file_size(path, ec) != 0) throw ReadError("cannot be read");
  return readModel(data.view());
}

Rgb documentColour(std::string_view text) { return toColour(text); }

Vec3 cornerFaceNormal(const Vec3& a, const Vec3& b, const Vec3& c) {
  const Vec3 u{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  const Vec3 n{-(u[1] * v[2] - u[2] * v[1]), -(u[2] * v[0] - u[0] * v[2]), -(u[0] * v[1] - u[1] * v[0])};
  const double length = std::sqrt(double(n[0]) * n[0] + double(n[1]) * n[1] + double(n[2]) * n[2]);
  return {float(n[0] / length), float(n[1] / length), float(n[2] / length)};
}

std::string runLengthText(const std::vector<int32_t>& values) {
  std::string out;
  for (size_t i = 0; i < values.size();) {
    size_t run = 1;
    while (i + run < values.size() && values[i + run] == values[i]) ++run;
    if (!out.empty()) out += ' ';
    appendInt(out, values[i]);
    if (run > 1) {
      out += '*';
      appendInt(out, int64_t(run));
    }
    i += run;
  }
  return out;
}

bool readRunLength(std::string_view text, std::vector<int32_t>& out) {
  Numbers items(text);
  std::string_view item;
  while (items.next(item)) {
    const size_t star = item.find('*');
    int32_t value = 0;
    int64_t run = 1;
    const std::string_view v = item.substr(0, star);
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
    if (ec != std::errc() || end != v.data() + v.size()) return false;
    if (star != std::string_view::npos) {
      const std::string_view r = item.substr(star + 1);
      auto [rend, rec] = std::from_chars(r.data(), r.data() + r.size(), run);
      // A run no longer than what memory could hold: a damaged text cannot ask for more.
      if (rec != std::errc() || rend != r.data() + r.size() || run < 1 || run > (int64_t(1) << 31)) return false;
    }
    out.insert(out.end(), size_t(run), value);
  }
  return true;
}

Fields userDataPairs(std::string_view userData) {
  Fields out;
  while (!userData.empty()) {
    size_t end = userData.find('\n');
    std::string_view line = userData.substr(0, end);
    userData = end == std::string_view::npos ? std::string_view{} : userData.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trimRight(trimLeft(line));
    if (line.empty()) continue;
    // The first "=" splits the line, so "a = b=c" gives "a" and "b=c". Without one the whole line
    // is a name with an empty value. Repeated names are kept, in order.
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      out.emplace_back(std::string(line), std::string());
    } else {
      out.emplace_back(std::string(trimRight(line.substr(0, eq))), std::string(trimLeft(line.substr(eq + 1))));
    }
  }
  return out;
}

}  // namespace gmf::model
