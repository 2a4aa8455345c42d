/*
 * Reads a file in one bounded pass and reports the outcome as a status with a text. Type and size
 * are taken from the opened descriptor, not the path, so they describe the very file that is read
 * even if the path is replaced meanwhile. Data comes back only with Ok.
 */
#include "regularfile.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

RegularFile RegularFile::read(const QString &path, qint64 maxBytes)
{
    RegularFile file;
    // Non-blocking, so that opening a FIFO returns at once instead of waiting for a writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        file.status = errno == ENOENT ? Missing : Unreadable;
        file.problem = errno == ENOENT ? tr("文件不存在") : QString::fromLocal8Bit(std::strerror(errno));
        return file;
    }
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        file.status = NotRegular;
        file.problem = tr("不是普通文件");
    } else if (st.st_size > maxBytes) {
        file.status = TooLarge;
        file.problem = tr("文件大于 %1 字节").arg(maxBytes);
    } else {
        // Read up to one byte past the bound: a file that grew meanwhile is still refused.
        file.data.resize(int(maxBytes) + 1);
        qint64 got = 0;
        // read() may deliver less than asked, so the loop goes on until end of file (0), an error
        // or a full buffer.
        while (got < file.data.size()) {
            const ssize_t n = ::read(fd, file.data.data() + got, size_t(file.data.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                if (n < 0) {
                    file.status = Unreadable;
                    file.problem = QString::fromLocal8Bit(std::strerror(errno));
                }
                break;
            }
            got += n;
        }
        file.data.truncate(int(got));
        // With maxBytes 16384 the buffer holds 16385: 16384 bytes read is Ok, 16385 is TooLarge.
        if (file.problem.isEmpty())
            file.status = got > maxBytes ? TooLarge : Ok;
        if (file.status == TooLarge)
            file.problem = tr("文件大于 %1 字节").arg(maxBytes);
    }
    ::close(fd);
    if (!file.ok())
        file.data.clear();
    return file;
}
