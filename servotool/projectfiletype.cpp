/*
 * Builds two small files in the user's data folder, a MIME definition and a desktop entry, that
 * tie a file extension to a program. registerProjectFileType() derives the type name and both
 * paths from the identifier, fills the templates with escaped values and hands the bytes to
 * writeIfChanged(). The type name is what links the two files, so both take it from the same
 * mimeType() result.
 */
#include "projectfiletype.h"

#include "System/safefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString xmlEscaped(const QString &text)
{
    // Double quotes are escaped as well, which matters because two of the values land inside XML
    // attributes.
    return text.toHtmlEscaped();
}

// The Exec key's own quoting: the path in double quotes with ", `, $ and \ escaped, then the
// desktop-entry string escape of the backslashes, and a literal % doubled.
QString execPath(const QString &path)
{
    QString quoted;
    for (const QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$')
            || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    // Doubling comes after the loop so that the backslashes added there are doubled too: /a$b
    // becomes /a\$b and then /a\\$b, and one backslash in the path ends up as four.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Key values of a desktop entry may not hold line breaks.
QString entryValue(QString text)
{
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

void writeIfChanged(const QString &path, const QByteArray &content)
{
    QFile existing(path);
    // A missing or unreadable file fails the open and falls through to the write.
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == content)
        return;
    existing.close();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return;
    // A failure only leaves the file type unregistered; nothing is reported.
    SafeFile::writeBytes(path, content);
}

} // namespace

QString ProjectFileType::dataHome()
{
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    // The XDG rules ignore a relative path here.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return QDir::cleanPath(xdg);
    return QDir::homePath() + QStringLiteral("/.local/share");
}

QString ProjectFileType::mimeType(const QString &identifier)
{
    // Lower case here and in both file names: Demo gives application/x-demo, demo.xml and
    // demo.desktop.
    return QStringLiteral("application/x-") + identifier.toLower();
}

QString ProjectFileType::mimeFile(const QString &identifier)
{
    return dataHome() + QStringLiteral("/mime/packages/") + identifier.toLower()
           + QStringLiteral(".xml");
}

QString ProjectFileType::desktopFile(const QString &identifier)
{
    return dataHome() + QStringLiteral("/applications/") + identifier.toLower()
           + QStringLiteral(".desktop");
}

void registerProjectFileType(const QString &programPath, const QString &identifier,
                             const QString &extension, const QString &description)
{
    // An empty extension would make the glob "*", which matches every file. The extension has to
    // bring its own dot, since the template only puts "*" before it.
    if (identifier.isEmpty() || extension.isEmpty())
        return;
    const QString type = ProjectFileType::mimeType(identifier);

    const QString mime =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                       "  <mime-type type=\"%1\">\n"
                       "    <comment>%2</comment>\n"
                       "    <glob pattern=\"*%3\"/>\n"
                       "  </mime-type>\n"
                       "</mime-info>\n")
            .arg(xmlEscaped(type), xmlEscaped(description), xmlEscaped(extension));
    writeIfChanged(ProjectFileType::mimeFile(identifier), mime.toUtf8());

    // The values go in through one arg() call, so a %1 inside the description is not replaced in
    // turn. %f has no digit, so it stays for the launcher to fill with the file.
    const QString desktop = QStringLiteral("[Desktop Entry]\n"
                                           "Type=Application\n"
                                           "Name=%1\n"
                                           "Comment=%2\n"
                                           "Exec=%3 %f\n"
                                           "MimeType=%4;\n"
                                           "NoDisplay=true\n"
                                           "Terminal=false\n")
                                .arg(entryValue(QFileInfo(programPath).fileName()),
                                     entryValue(description), execPath(programPath), type);
    writeIfChanged(ProjectFileType::desktopFile(identifier), desktop.toUtf8());
}
