#ifndef PACKAGEVERIFIER_H
#define PACKAGEVERIFIER_H

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

// Checks a downloaded update package against its Ed25519 detached signature with the publisher's
// public key (PEM). Nothing downloaded is started unless this passes.
class PackageVerifier
{
    Q_DECLARE_TR_FUNCTIONS(PackageVerifier)
public:
    // An empty text when the signature is good; otherwise why it is not, for the user.
    static QString verify(const QByteArray &data, const QByteArray &signature, const QString &publicKeyPath);
    // The same for a package on disk. The file is mapped, not read into memory.
    static QString verifyFile(const QString &packagePath, const QByteArray &signature, const QString &publicKeyPath);
    // An empty text when the key file exists and holds an Ed25519 public key.
    static QString checkKey(const QString &publicKeyPath);

private:
    static QString verifyBytes(const uchar *data, size_t size, const QByteArray &signature,
                               const QString &publicKeyPath);
};

#endif // PACKAGEVERIFIER_H
