/*
 * Builds a throwaway updater installation for tests and lets them run programs in it. setUp()
 * comes first: it makes the keys, lays out the installed application and starts the HTTP server,
 * whose address writeConfig() needs. The other write functions then put versions, packages and
 * signatures on disk as plain files, and startProgram() launches a program among them. What ran is
 * read back from the marker files that the generated scripts append to, once programsEnded() has
 * returned true.
 */
#include "updaterfixture.h"

#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QXmlStreamWriter>

namespace {
// The folder is a function static, so fixtures of one test run share it, and it is removed when
// the process exits.
QString keyDir()
{
    static QTemporaryDir dir;
    return dir.path();
}

// Keys and signatures are made the way a publisher makes them, with the shipped script.
bool runKeyScript(const QStringList &args)
{
    QProcess p;
    p.start("bash", QStringList{TESTS_SOURCE_DIR "/../scripts/updater-keys.sh"} + args);
    // False covers a script that could not start, ran longer than 30 seconds, crashed or returned
    // a non-zero code.
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The signals file is rewritten on each start (>), while the marker grows (>>). The single quotes
// keep a path with spaces in one word, so the path itself must not contain a single quote.
QByteArray markerScript(const QString &marker)
{
    // The signals it was started with go beside the marker, written before it. Each start adds
    // a line to the marker.
    return "#!/bin/sh\ngrep SigIgn /proc/self/status > '" + marker.toUtf8() + ".signals'\npwd >> '" + marker.toUtf8()
           + "'\n";
}
} // namespace

bool UpdaterFixture::writeFile(const QString &path, const QByteArray &data, bool executable)
{
    // QFile does not create missing folders, so they have to exist before the open below.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(data);
    f.close();
    // The flags are added to the permissions the file already has, so its read and write bits
    // stay.
    if (executable)
        f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ExeUser);
    return true;
}

bool UpdaterFixture::ensureKeys()
{
    // One key pair per test run, made fresh with openssl.
    static const bool made = runKeyScript({"keygen", keyDir() + "/private.pem", keyDir() + "/public.pem"});
    // The first result is kept for the whole process, a failure included: later fixtures then fail
    // in setUp() without running the script again.
    return made;
}

bool UpdaterFixture::setUp()
{
    if (!m_dir.isValid() || !ensureKeys())
        return false;
    QDir().mkpath(serverRoot());
    writeFile(localRoot() + "/bin/run app.sh", markerScript(appMarker()), true);
    QDir().mkpath(localRoot() + "/keys");
    // QFile::copy does not overwrite: a second setUp() keeps the first copy, which holds the same
    // key.
    QFile::copy(keyDir() + "/public.pem", localRoot() + "/keys/publisher.pem");
    writeLocalVersion("1.0");
    return m_server.start(serverRoot());
}

void UpdaterFixture::writeConfig(const QMap<QString, QString> &changes, int elements)
{
    QMap<QString, QString> attrs = {
        {"appName", "Tool"},
        {"localRoot", localRoot()},
        {"localVersionPath", "version.xml"},
        {"appExcutePath", "bin/run app.sh"},
        {"remoteHost", m_server.address()},
        {"remoteVersionPath", "files/version.xml"},
        {"remoteUpdater", "files/package.bin"},
        {"publicKeyPath", "keys/publisher.pem"},
    };
    // A change replaces a default or adds a new attribute. {"publicKeyPath", "<remove>"} leaves
    // the attribute out, whereas {"publicKeyPath", ""} writes it with an empty value.
    for (auto it = changes.constBegin(); it != changes.constEnd(); ++it) {
        if (it.value() == "<remove>")
            attrs.remove(it.key());
        else
            attrs[it.key()] = it.value();
    }
    QFile f(m_dir.filePath("updaterConfig.xml"));
    f.open(QIODevice::WriteOnly);
    QXmlStreamWriter w(&f);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement("root");
    // With elements 0 the root stays empty; with 2 it holds two identical Config elements.
    for (int i = 0; i < elements; ++i) {
        w.writeStartElement("Config");
        for (auto it = attrs.constBegin(); it != attrs.constEnd(); ++it)
            w.writeAttribute(it.key(), it.value());
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndDocument();
}

static QByteArray versionXml(const QString &version)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument();
    w.writeStartElement("root");
    w.writeStartElement("VersionInfo");
    w.writeAttribute("version", version);
    w.writeAttribute("updaterAbstract", "abstract");
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

void UpdaterFixture::writeLocalVersion(const QString &version)
{
    writeFile(localRoot() + "/version.xml", versionXml(version));
}

void UpdaterFixture::writeRemoteVersionXml(const QByteArray &xml, bool sign)
{
    const QString path = serverRoot() + "/version.xml";
    writeFile(path, xml);
    // A signature left from an earlier call would belong to other content. Removing it first also
    // means that sign = false really leaves the file unsigned.
    QFile::remove(path + ".sig");
    if (sign)
        runKeyScript({"sign", keyDir() + "/private.pem", path});
}

void UpdaterFixture::writeRemoteVersion(const QString &version, bool sign)
{
    writeRemoteVersionXml(versionXml(version), sign);
}

void UpdaterFixture::writePackage(int size, bool sign, bool tamper, const QString &version, const QByteArray &body,
                                  const QString &product)
{
    QByteArray script = body.isEmpty() ? markerScript(packageMarker()) : body;
    // Padding is added in whole lines of 68 bytes, so the result can exceed size by up to 67
    // bytes. The lines are shell comments and do not change what the script does. A body shorter
    // than size is padded too.
    while (script.size() < size)
        script += "# padding of the update package, so that its download takes a while\n";
    const QString path = serverRoot() + "/package.bin";
    writeFile(path, script);
    QFile::remove(path + ".manifest");
    QFile::remove(path + ".manifest.sig");
    if (sign)
        runKeyScript({"manifest", keyDir() + "/private.pem", path, product, version});
    if (tamper) {
        // Changes the byte before the last one: in a padded script the "e" of "while" becomes "X".
        // The length stays the same, so comparing sizes does not reveal the change. The package
        // must have at least two bytes.
        script[script.size() - 2] = 'X';
        writeFile(path, script);
    }
}

void UpdaterFixture::writeGeneratedManifest(qint64 size, const QString &version)
{
    const QString path = serverRoot() + "/generated.manifest";
    // The digest has the 64 hex digits of a SHA-256 but is not computed from a body; only the
    // signature made below matches the content.
    writeFile(path, QString("product=Tool\nversion=%1\nsize=%2\nsha256=%3\n").arg(version).arg(size).arg(QString(64, '0')).toUtf8());
    runKeyScript({"sign", keyDir() + "/private.pem", path});
}

void UpdaterFixture::startProgram(QProcess &process, const QString &program, const QString &configHome,
                                  const QStringList &arguments)
{
    process.setWorkingDirectory(work());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", configHome);
    // The folder must exist before the program starts, as TMPDIR only names it.
    QDir().mkpath(work() + "/tmp");
    env.insert("TMPDIR", work() + "/tmp");
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Returns without waiting, so the caller has to wait for the start and the end of the process.
    process.start(program, arguments);
}

QString UpdaterFixture::markerFolder(const QString &marker)
{
    return QString::fromUtf8(readFile(marker)).trimmed();
}

int UpdaterFixture::markerStarts(const QString &marker)
{
    // pwd ends its output with one newline, so lines equal starts. A missing marker reads as empty
    // and gives 0.
    return readFile(marker).count('\n');
}

bool UpdaterFixture::programsEnded(int ms) const
{
    // A script runs as "/bin/sh <its path>": its path is in the command line of the shell.
    const QByteArray root = QFile::encodeName(work());
    const QString server = QString::number(m_server.processId());
    auto anyRuns = [&root, &server] {
        // The list is read anew for each poll, so programs started in the meantime are seen as
        // well.
        const QStringList pids = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &pid : pids) {
            if (pid == server)
                continue;
            // A process may end between the listing and this open. The open then fails and the
            // process counts as ended, as do entries of /proc that are no processes.
            QFile cmdline("/proc/" + pid + "/cmdline");
            if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(root))
                return true;
        }
        return false;
    };
    return TestSupport::waitUntil([&] { return !anyRuns(); }, ms);
}

QByteArray UpdaterFixture::readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
