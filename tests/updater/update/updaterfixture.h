#ifndef UPDATERFIXTURE_H
#define UPDATERFIXTURE_H

#include "localhttpserver.h"

#include <QMap>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A complete updater set-up in a temporary folder:
//   <work>/updaterConfig.xml                  the updater's configuration (work is its current folder)
//   <work>/app root/bin/run app.sh            the installed application: adds a line to <work>/app.marker
//   <work>/app root/version.xml               the installed version
//   <work>/app root/keys/publisher.pem        the publisher's public key
//   <work>/server/version.xml(.sig), package.bin, package.bin.manifest(.sig)
//                                             served by a local HTTP server under /files/
// The package is a script that adds a line to <work>/package.marker; both scripts add their
// current folder to their marker, and before it the mask of the signals they ignore into the marker's
// name + ".signals".
class UpdaterFixture
{
public:
    bool setUp();

    QString work() const { return m_dir.path(); }
    QString localRoot() const { return m_dir.filePath("app root"); }
    QString serverRoot() const { return m_dir.filePath("server"); }
    QString appMarker() const { return m_dir.filePath("app.marker"); }
    QString packageMarker() const { return m_dir.filePath("package.marker"); }
    QString packagePath() const { return localRoot() + "/Package_Tool"; }
    LocalHttpServer &server() { return m_server; }

    // Attributes of the one configuration element; a value of "<remove>" drops the default one.
    void writeConfig(const QMap<QString, QString> &changes = {}, int elements = 1);
    void writeLocalVersion(const QString &version);
    // The server's version file, signed with the publisher's key unless told otherwise.
    void writeRemoteVersionXml(const QByteArray &xml, bool sign = true);
    void writeRemoteVersion(const QString &version, bool sign = true);
    // A package script padded to about size bytes with its manifest for version, signed with the
    // publisher's key unless told otherwise (then no manifest at all); tamper changes one byte of
    // the package after the manifest was made. A body given is the package instead of the script.
    // The manifest names product (the configuration's appName is "Tool").
    void writePackage(int size, bool sign = true, bool tamper = false, const QString &version = "2.0",
                      const QByteArray &body = QByteArray(), const QString &product = "Tool");

    // A signed manifest for the package bodies the server generates (stream, gzip, stall, ...),
    // claiming size bytes of version.
    void writeGeneratedManifest(qint64 size, const QString &version = "2.0");

    // Starts program in the work folder as a user's launcher would, headless, with its output and
    // errors merged; its temporary folder is <work>/tmp, its settings go to configHome.
    void startProgram(QProcess &process, const QString &program, const QString &configHome,
                      const QStringList &arguments = {});
    // The folder a marker script wrote, or an empty text while it has not run (the folder once
    // for every start, when it ran more than once).
    static QString markerFolder(const QString &marker);
    // How often a marker script has run.
    static int markerStarts(const QString &marker);
    // Waits up to ms until no program of the work folder runs but its HTTP server (the installed
    // application, a package, wherever it was started from). A start returns once the program has
    // been executed, and such a program writes its marker before it ends: once the updater's run
    // is over and none runs, every start it made is in the markers, and a marker that is missing
    // was never going to come.
    bool programsEnded(int ms = 30000) const;

    static QByteArray readFile(const QString &path);
    // Writes data to path, making the folders on the way.
    static bool writeFile(const QString &path, const QByteArray &data, bool executable = false);

private:
    static bool ensureKeys();
    QTemporaryDir m_dir;
    LocalHttpServer m_server;
};

#endif // UPDATERFIXTURE_H
