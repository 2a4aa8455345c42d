#include "packageverifier.h"

#include <QFile>
#include <memory>

#include <openssl/evp.h>
#include <openssl/pem.h>

namespace {
// An Ed25519 signature is always 64 bytes.
constexpr int kSignatureSize = 64;
// A PEM public key is a few hundred bytes; anything much larger is not one.
constexpr qint64 kMaxKeyFileSize = 16 * 1024;

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// The publisher's key, or null with the reason in `problem`.
KeyPtr readKey(const QString &publicKeyPath, QString *problem)
{
    KeyPtr none(nullptr, &EVP_PKEY_free);
    if (publicKeyPath.isEmpty()) {
        *problem = PackageVerifier::tr("未配置公钥文件");
        return none;
    }
    QFile keyFile(publicKeyPath);
    if (!keyFile.exists()) {
        *problem = PackageVerifier::tr("公钥文件不存在：%1").arg(publicKeyPath);
        return none;
    }
    if (!keyFile.open(QIODevice::ReadOnly) || keyFile.size() > kMaxKeyFileSize) {
        *problem = PackageVerifier::tr("公钥文件无法读取：%1").arg(publicKeyPath);
        return none;
    }
    const QByteArray pem = keyFile.readAll();
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), pem.size()), &BIO_free);
    KeyPtr key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr, &EVP_PKEY_free);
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
    return verifyBytes(reinterpret_cast<const uchar *>(data.constData()), size_t(data.size()), signature,
                       publicKeyPath);
}

QString PackageVerifier::verifyBytes(const uchar *data, size_t size, const QByteArray &signature,
                                     const QString &publicKeyPath)
{
    QString problem;
    const KeyPtr key = readKey(publicKeyPath, &problem);
    if (!key)
        return problem;
    if (signature.size() != kSignatureSize)
        return tr("签名文件无效");

    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return tr("签名校验无法进行");
    const int rc = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                                    size_t(signature.size()), data, size);
    if (rc != 1)
        return tr("签名不匹配，更新包可能已被篡改");
    return QString();
}

QString PackageVerifier::verifyFile(const QString &packagePath, const QByteArray &signature,
                                    const QString &publicKeyPath)
{
    QFile package(packagePath);
    if (!package.open(QIODevice::ReadOnly))
        return tr("更新包无法读取：%1").arg(packagePath);
    // Ed25519 signs the whole message in one pass, so the package must be at hand whole: mapped,
    // its pages are the file's own and never copied into the program's memory.
    const qint64 size = package.size();
    if (size == 0)
        return verifyBytes(reinterpret_cast<const uchar *>(""), 0, signature, publicKeyPath);
    const uchar *data = package.map(0, size);
    if (!data)
        return tr("更新包无法读取：%1").arg(packagePath);
    return verifyBytes(data, size_t(size), signature, publicKeyPath);
}
