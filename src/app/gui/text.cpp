/*
 * Converts text between Qt and the standard library and derives paths from it. proposedDestination
 * goes in through toPath, applies the naming rule to the path and comes back through fromPath. An
 * empty result stands for no proposal.
 */
#include "app/gui/text.hpp"

#include <QDir>
#include <QStringDecoder>
#include <QUrl>

namespace gmf::gui {

std::filesystem::path toPath(const QString& text) {
#ifdef Q_OS_WIN
  // Wide text is the native form here; a narrow string would be read in the active code page and
  // could lose characters.
  return std::filesystem::path(text.toStdWString());
#else
  const QByteArray native = text.toUtf8();
  return std::filesystem::path(std::string(native.constData(), size_t(native.size())));
#endif
}

QString fromPath(const std::filesystem::path& path) {
#ifdef Q_OS_WIN
  return QString::fromStdWString(path.native());
#else
  return QString::fromUtf8(path.native().data(), qsizetype(path.native().size()));
#endif
}

QString displayText(std::string_view bytes) {
  // Stateless makes a sequence cut off at the end an error instead of holding it for a next call,
  // so such text also falls back to Latin-1.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
  if (!utf8.hasError()) return text;
  return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
}

QString pathFromUserText(const QString& text) {
  QString path = text.trimmed();
  // The size test keeps a lone quote from counting as its own partner.
  if (path.size() >= 2 && (path.front() == QLatin1Char('"') || path.front() == QLatin1Char('\'')) &&
      path.back() == path.front())
    path = path.mid(1, path.size() - 2);
  if (path.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
    const QUrl url(path);
    // Only an address of this machine's files names a path here; anything else stays visible as typed.
#ifdef Q_OS_WIN
    const bool here = true;  // file://server/share/... is the server's share, as Explorer copies it
#else
    const bool here = url.host().isEmpty() || url.host() == QLatin1String("localhost");
#endif
    if (url.isValid() && url.isLocalFile() && here) path = QDir::toNativeSeparators(url.toLocalFile());
  }
  return path;
}

QString proposedDestination(Direction direction, const QString& source) {
  if (source.isEmpty()) return {};
  const std::filesystem::path src = toPath(source);
  const QString name = fromPath(src.filename());
  if (direction == Direction::Compile) {
    // Only the file name is tested, so "_txt" in a folder's name does not count.
    if (!name.contains(QLatin1String("_txt"))) return {};
    return fromPath(compiledName(src));
  }
  const auto document = documentName(src);
  return document ? fromPath(*document) : QString();
}

}  // namespace gmf::gui
