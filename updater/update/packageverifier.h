#ifndef PACKAGEVERIFIER_H
#define PACKAGEVERIFIER_H

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <functional>

class QIODevice;

// Checks what the server sends against the publisher's Ed25519 public key (PEM). The version file
// and the package's manifest carry detached signatures; the package itself is bound to its
// manifest by size and SHA-256. Nothing downloaded is started unless all of it passes.
class PackageVerifier
{
    Q_DECLARE_TR_FUNCTIONS(PackageVerifier)
public:
    // An empty text when the signature is good; otherwise why it is not, for the user.
    static QString verify(const QByteArray &data, const QByteArray &signature, const QString &publicKeyPath);
    // An empty text when the key file exists and holds an Ed25519 public key.
    static QString checkKey(const QString &publicKeyPath);
    // SHA-256 of the file, read a slice at a time; empty when the file cannot be read.
    static QByteArray sha256OfFile(const QString &path);
    // The same of what an open device holds from its current position on. keepGoing, when given,
    // is asked before every slice: false ends the hash there, with an empty result.
    static QByteArray sha256(QIODevice *device, const std::function<bool()> &keepGoing = {});
};

// What the publisher signs beside a package (PACKAGE.manifest, signed as PACKAGE.manifest.sig):
// UTF-8 lines "product=<appName>", "version=<the version file's version>", "size=<bytes>",
// "sha256=<64 hex digits>", each exactly once, nothing else.
struct PackageManifest
{
    Q_DECLARE_TR_FUNCTIONS(PackageManifest)
public:
    QString product;
    QString version;
    qint64 size = -1;
    QByteArray sha256; // 32 bytes

    // An empty text when text is a well-formed manifest, then held in *manifest.
    static QString parse(const QByteArray &text, PackageManifest *manifest);
};

#endif // PACKAGEVERIFIER_H
