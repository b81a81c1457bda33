#include "platform/ContactStore.h"

#include "platform/Defaults.h"
#include "platform/VCardReader.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

template<>
ContactStore &Replaceable<ContactStore>::systemInstance()
{
    static VCardContactStore system;
    return system;
}

VCardContactStore::VCardContactStore(QString folder, Asker asker, Limits limits)
    : m_folder(std::move(folder))
    , m_asker(std::move(asker))
    , m_limits(limits)
{}

QString VCardContactStore::standardFolder()
{
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty())
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/contacts");
}

ContactStore::Authorization VCardContactStore::authorization() const
{
    const auto consent = Defaults::standard().text(consentKey);
    if (consent == QLatin1String("authorized"))
        return Authorization::Authorized;
    if (consent == QLatin1String("denied"))
        return Authorization::Denied;
    return Authorization::NotDetermined;
}

QCoro::Task<bool> VCardContactStore::requestAccess()
{
    const Authorization now = authorization();
    if (now != Authorization::NotDetermined)
        co_return now == Authorization::Authorized;
    const bool granted = m_asker ? co_await m_asker() : true;
    Defaults::standard().setText(consentKey, granted ? QStringLiteral("authorized") : QStringLiteral("denied"));
    co_return granted;
}

namespace {

// Opens a plain file, without waiting: a FIFO or a device named like a
// contact file, or a link to one, would hold the open or the read for ever.
bool openPlain(QFile &file, const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat info{};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    return file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle);
}

} // namespace

std::vector<ContactCard> VCardContactStore::contacts() const
{
    const QString folder = m_folder.isEmpty() ? standardFolder() : m_folder;
    QStringList files;
    QDirIterator it(folder, {QStringLiteral("*.vcf"), QStringLiteral("*.vcard")}, QDir::Files | QDir::Readable,
                    QDirIterator::Subdirectories);
    while (it.hasNext() && files.size() < m_limits.scan / m_limits.fileCost)
        files << it.next();
    files.sort(); // a stable order, so the same card wins a shared number every time

    std::vector<ContactCard> cards;
    qint64 budget = m_limits.scan;
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    for (const QString &path : std::as_const(files)) {
        if (budget <= 0)
            break;
        QFile file;
        if (!openPlain(file, path))
            continue;
        vcard::Reader reader;
        const qint64 limit = std::min(m_limits.file, budget);
        qint64 read = 0;
        while (read < limit) {
            const qint64 got = file.read(buffer.data(), std::min<qint64>(buffer.size(), limit - read));
            if (got <= 0)
                break;
            reader.feed(QByteArrayView(buffer.constData(), got));
            read += got;
        }
        budget -= std::max(read, m_limits.fileCost);
        for (ContactCard &card : reader.finish())
            cards.push_back(std::move(card));
    }
    return cards;
}
