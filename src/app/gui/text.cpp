#include "app/gui/text.hpp"

#include <QStringDecoder>

namespace gmf::gui {

std::filesystem::path toPath(const QString& text) {
#ifdef Q_OS_WIN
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
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
  if (!utf8.hasError()) return text;
  return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
}

}  // namespace gmf::gui
