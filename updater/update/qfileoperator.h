#ifndef QFILEOPERATOR_H
#define QFILEOPERATOR_H

#include <QCoreApplication>
#include <QString>

// File and folder work with a readable error text for the last failure. Operations answer false
// on failure; the text stays until the next failure replaces it (a success never clears it).
class QFileOperator
{
    Q_DECLARE_TR_FUNCTIONS(QFileOperator)
public:
    QFileOperator();

    bool dirExists(const QString &path, bool create);
    bool checkDir(const QString &path, bool create);
    bool isFilePath(const QString &path);
    bool isDirPath(const QString &path);
    bool fileExists(const QString &path);
    QString createUniqueDir(const QString &name);
    QString errorString() const;

    bool remove(const QString &path, bool removeSelf);
    bool copy(const QString &source, const QString &target, bool overwrite);
    bool move(const QString &source, const QString &target, bool overwrite);

private:
    void setError(const QString &text);

    QString m_errorString;
};

#endif // QFILEOPERATOR_H
