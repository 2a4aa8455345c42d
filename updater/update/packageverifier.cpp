/*
 * Decides whether bytes were signed with the publisher's key, and hashes and parses what is
 * compared afterwards. readKey() loads the key file afresh for both checkKey() and verify().
 * parse() judges only the form of a manifest; its signature and the match with the package are
 * left to the caller. In the functions that return text, empty means success; in those that return
 * a hash, empty means failure.
 */
#include "packageverifier.h"
#include "regularfile.h"

#include <QCryptographicHash>
#include <QFile>
#include <memory>

#include <openssl/evp.h>
#include <openssl/pem.h>

namespace {
// An Ed25519 signature is always 64 bytes.
constexpr int kSignatureSize = 64;
// A PEM public key is a few hundred bytes; anything much larger is not one.
constexpr qint64 kMaxKeyFileSize = 16 * 1024;
// A package is hashed in slices of this size, so memory stays flat whatever its size.
constexpr qint64 kHashSliceSize = 1 << 20;
constexpr int kSha256Size = 32;

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// The publisher's key, or null with the reason in `problem`.
KeyPtr readKey(const QString &publicKeyPath, QString *problem)
{
    KeyPtr none(nullptr, &EVP_PKEY_free);
    if (publicKeyPath.isEmpty()) {
        *problem = PackageVerifier::tr("未配置公钥文件");
        return none;
    }
    const RegularFile keyFile = RegularFile::read(publicKeyPath, kMaxKeyFileSize);
    if (keyFile.status == RegularFile::Missing) {
        *problem = PackageVerifier::tr("公钥文件不存在：%1").arg(publicKeyPath);
        return none;
    }
    if (!keyFile.ok()) {
        *problem = PackageVerifier::tr("公钥文件无法读取：%1（%2）").arg(publicKeyPath, keyFile.problem);
        return none;
    }
    const QByteArray &pem = keyFile.data;
    // The BIO reads straight from pem's memory without copying it, so pem has to outlive it.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), pem.size()), &BIO_free);
    KeyPtr key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr, &EVP_PKEY_free);
    // PEM_read_bio_PUBKEY() accepts other key types too, such as RSA, so the type is tested
    // separately.
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) {
        *problem = PackageVerifier::tr("公钥文件无效：%1").arg(publicKeyPath);
        return none;
    }
    return key;
}
} // namespace

QString PackageVerifier::checkKey(const QString &publicKeyPath)
{
    QString problem;
    readKey(publicKeyPath, &problem);
    return problem;
}

QString PackageVerifier::verify(const QByteArray &data, const QByteArray &signature, const QString &publicKeyPath)
{
    QString problem;
    const KeyPtr key = readKey(publicKeyPath, &problem);
    if (!key)
        return problem;
    if (signature.size() != kSignatureSize)
        return tr("签名文件无效");

    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Ed25519 does its own hashing, so no digest is named and the data goes in with one call, not
    // in slices.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return tr("签名校验无法进行");
    const int rc = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                                    size_t(signature.size()),
                                    reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()));
    // 0 means a mismatch and a negative value an error; both must refuse.
    if (rc != 1)
        return tr("签名不匹配，文件可能已被篡改");
    return QString();
}

QByteArray PackageVerifier::sha256OfFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return sha256(&file);
}

QByteArray PackageVerifier::sha256(QIODevice *device, const std::function<bool()> &keepGoing)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    while (!device->atEnd()) {
        if (keepGoing && !keepGoing())
            return QByteArray();
        const QByteArray slice = device->read(kHashSliceSize);
        // Nothing read before the end counts as a failed read. The empty result can't be mistaken
        // for a hash, since even an empty file yields 32 bytes.
        if (slice.isEmpty())
            return QByteArray();
        hash.addData(slice);
    }
    return hash.result();
}

QString PackageManifest::parse(const QByteArray &text, PackageManifest *manifest)
{
    const QString invalid = tr("清单文件无效");
    PackageManifest read;
    QStringList seen;
    for (const QByteArray &line : text.split('\n')) {
        if (line.isEmpty())
            continue;
        // Splits at the first '=', so a value may hold more of them; 0 means an empty key, -1 a
        // line without '='.
        const int eq = line.indexOf('=');
        if (eq <= 0)
            return invalid;
        const QString key = QString::fromUtf8(line.left(eq));
        const QByteArray value = line.mid(eq + 1);
        if (seen.contains(key))
            return invalid;
        seen << key;
        bool ok = true;
        if (key == QLatin1String("product"))
            read.product = QString::fromUtf8(value);
        else if (key == QLatin1String("version"))
            read.version = QString::fromUtf8(value);
        else if (key == QLatin1String("size"))
            read.size = value.toLongLong(&ok);
        else if (key == QLatin1String("sha256"))
            read.sha256 = QByteArray::fromHex(value);
        else
            return invalid;
        // fromHex() skips characters that aren't hex digits, so lengths alone prove too little: 63
        // digits and one 'g' still decode to 32 bytes. Encoding back and comparing catches that;
        // toLower() lets capital digits pass.
        const bool hexOk = key != QLatin1String("sha256")
                           || (value.size() == 2 * kSha256Size && read.sha256.size() == kSha256Size
                               && read.sha256.toHex() == value.toLower());
        if (!ok || !hexOk)
            return invalid;
    }
    // Unknown and repeated keys were refused above, so four seen keys are exactly the required
    // four. A size of -5 parses as a number and is stopped here.
    if (seen.size() != 4 || read.size < 0)
        return invalid;
    *manifest = read;
    return QString();
}
