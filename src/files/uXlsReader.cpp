// The .xls side of the workbook reader. FreeXL reads the whole workbook at
// open and allocates rows x columns cells for every sheet from the sizes the
// file declares: a 5.6 KB file of sparse sheets takes 1.5 GB and seconds. So
// FreeXL runs in a child process with a heap and time limit, which also keeps
// a crash inside FreeXL away from the program. The child opens the file once
// and streams the sheets the parent asks for over a socket. It is forked
// without exec: it calls only FreeXL and plain system calls, and glibc keeps
// malloc usable after fork in a process with threads.
//
// Protocol (host byte order, both ends are this program):
//   child:  i32 status; when 0: u32 sheet count, then per sheet u32 length + UTF-8 name
//   parent: 'W' u32 sheet
//   child:  per non-empty row 'R' u32 row u32 cells, per cell u32 column u8 kind
//           and f64 (numbers) or u32 length + UTF-8 (text kinds); then 'E', or 'X' i32 status

#include "files/uCellText.h"
#include "files/uWorkbookReader.h"

#include <freexl.h>

#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

enum : uint8_t { kNumber = 1, kText = 2, kDate = 3, kDateTime = 4, kTime = 5 };
constexpr int32_t kPassword = -1000;
constexpr int32_t kNoHandle = -1001; // FreeXL said yes but gave nothing
constexpr uint32_t kMaxText = 1u << 24;

// ---- child ----------------------------------------------------------------

class ChildWriter {
public:
    explicit ChildWriter(int fd) : m_fd(fd) {}
    template <typename T> void Put(T v) {
        m_buf.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    void PutBytes(std::string_view v) { m_buf.append(v.data(), v.size()); }
    void PutText(const char* s) {
        const size_t n = s ? std::strlen(s) : 0;
        Put(uint32_t(n));
        m_buf.append(s ? s : "", n);
    }
    void MaybeFlush() {
        if (m_buf.size() >= (1u << 16))
            Flush();
    }
    void Flush() {
        size_t off = 0;
        while (off < m_buf.size()) {
            const ssize_t n = ::send(m_fd, m_buf.data() + off, m_buf.size() - off, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                _exit(3);
            off += size_t(n);
        }
        m_buf.clear();
    }

private:
    int m_fd;
    std::string m_buf;
};

bool readAll(int fd, void* data, size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

long dataSegmentBytes() {
    const int fd = ::open("/proc/self/status", O_RDONLY);
    if (fd < 0)
        return 0;
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0)
        return 0;
    buf[n] = 0;
    const char* p = std::strstr(buf, "VmData:");
    return p ? std::strtol(p + 7, nullptr, 10) * 1024 : 0;
}

void limitChild(const TWorkbookLimits& limits) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A crash inside FreeXL must not leave the customers' data, or the
    // database key this process inherited, in a core file.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    prctl(PR_SET_DUMPABLE, 0);
    const rlimit cpu{rlim_t(limits.XlsSeconds), rlim_t(limits.XlsSeconds) + 1};
    setrlimit(RLIMIT_CPU, &cpu);
    const rlim_t data = rlim_t(dataSegmentBytes()) + rlim_t(limits.XlsMemoryBytes);
    const rlimit mem{data, data};
    setrlimit(RLIMIT_DATA, &mem);
}

void streamSheet(const void* handle, unsigned sheet, ChildWriter& out) {
    unsigned rows = 0;
    unsigned short columns = 0;
    int rc = freexl_select_active_worksheet(handle, sheet);
    if (rc == FREEXL_OK)
        rc = freexl_worksheet_dimensions(handle, &rows, &columns);
    if (rc != FREEXL_OK) {
        out.Put('X');
        out.Put(int32_t(rc));
        return;
    }
    std::string cells;
    for (unsigned r = 0; r < rows; ++r) {
        uint32_t count = 0;
        cells.clear();
        for (unsigned c = 0; c < columns; ++c) {
            FreeXL_CellValue v;
            if (freexl_get_cell_value(handle, r, static_cast<unsigned short>(c), &v) != FREEXL_OK)
                continue;
            uint8_t kind = 0;
            double number = 0;
            switch (v.type) {
            case FREEXL_CELL_INT:
                kind = kNumber;
                number = v.value.int_value;
                break;
            case FREEXL_CELL_DOUBLE:
                kind = kNumber;
                number = v.value.double_value;
                break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
                kind = kText;
                break;
            case FREEXL_CELL_DATE:
                kind = kDate;
                break;
            case FREEXL_CELL_DATETIME:
                kind = kDateTime;
                break;
            case FREEXL_CELL_TIME:
                kind = kTime;
                break;
            default:
                continue;
            }
            const uint32_t column = c;
            cells.append(reinterpret_cast<const char*>(&column), sizeof column);
            cells.push_back(char(kind));
            if (kind == kNumber) {
                cells.append(reinterpret_cast<const char*>(&number), sizeof number);
            } else {
                const char* s = v.value.text_value ? v.value.text_value : "";
                const uint32_t n = uint32_t(std::strlen(s));
                cells.append(reinterpret_cast<const char*>(&n), sizeof n);
                cells.append(s, n);
            }
            ++count;
        }
        if (count == 0)
            continue;
        out.Put('R');
        out.Put(uint32_t(r));
        out.Put(count);
        out.PutBytes(cells);
        out.MaybeFlush();
    }
    out.Put('E');
}

[[noreturn]] void runChild(int fd, const char* path, const TWorkbookLimits& limits) {
    limitChild(limits);
    ChildWriter out(fd);
    const void* handle = nullptr;
    errno = 0;
    int32_t status = freexl_open(path, &handle);
    // FreeXL answers an encrypted workbook, and a failed allocation, with
    // success and no handle.
    if (status == FREEXL_OK && !handle)
        status = errno == ENOMEM ? FREEXL_INSUFFICIENT_MEMORY : kNoHandle;
    unsigned sheets = 0;
    if (status == FREEXL_OK) {
        unsigned password = 0;
        if (freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &password) == FREEXL_OK &&
            password == FREEXL_BIFF_OBFUSCATED)
            status = kPassword;
        else
            status = freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &sheets);
    }
    out.Put(status);
    if (status == FREEXL_OK) {
        out.Put(uint32_t(sheets));
        for (unsigned i = 0; i < sheets; ++i) {
            const char* name = nullptr;
            freexl_get_worksheet_name(handle, static_cast<unsigned short>(i), &name);
            out.PutText(name);
        }
    }
    out.Flush();
    if (status != FREEXL_OK)
        _exit(0);
    for (;;) {
        char command = 0;
        uint32_t sheet = 0;
        if (!readAll(fd, &command, 1) || command != 'W' || !readAll(fd, &sheet, sizeof sheet))
            _exit(0);
        if (sheet >= sheets) {
            out.Put('X');
            out.Put(int32_t(FREEXL_BIFF_ILLEGAL_SHEET_INDEX));
        } else {
            streamSheet(handle, sheet, out);
        }
        out.Flush();
    }
}

} // namespace

namespace {

// ---- parent ---------------------------------------------------------------

// Whether the file holds pattern (a regular expression over bytes).
bool fileContains(const QString& path, const QRegularExpression& pattern, qsizetype span) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray tail;
    while (!file.atEnd()) {
        const QByteArray chunk = tail + file.read(1 << 20);
        if (chunk.size() == tail.size())
            break;
        if (pattern.match(QLatin1String(chunk)).hasMatch())
            return true;
        tail = chunk.right(span);
    }
    return false;
}

// An encrypted .xlsx is a compound file too; FreeXL finds no workbook in it.
bool looksEncryptedPackage(const QString& path) {
    static const QRegularExpression re(
        QStringLiteral("E\\x00n\\x00c\\x00r\\x00y\\x00p\\x00t\\x00e\\x00d\\x00"
                       "P\\x00a\\x00c\\x00k\\x00a\\x00g\\x00e\\x00"));
    return fileContains(path, re, 32);
}

// The workbook's BOF record (BIFF8 or BIFF5) followed by FILEPASS: the first
// bytes of a stream sit in one sector, so they are next to each other.
bool looksPasswordProtected(const QString& path) {
    static const QRegularExpression re(
        QStringLiteral("\\x09\\x08(\\x10\\x00\\x00\\x06\\x05\\x00[\\x00-\\xff]{12}|"
                       "\\x08\\x00\\x00\\x05\\x05\\x00[\\x00-\\xff]{4})\\x2f\\x00"));
    return fileContains(path, re, 32);
}

class XlsSource : public IWorkbookSource {
public:
    XlsSource(const QString& path, const TWorkbookLimits& limits)
        : m_path(path), m_limits(limits) {}
    ~XlsSource() override { stop(); }

    bool Start(QString* error) {
        stop();
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
            *error = WorkbookErrors::CannotOpen(QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        const QByteArray path = QFile::encodeName(m_path);
        const pid_t pid = ::fork();
        if (pid < 0) {
            ::close(fds[0]);
            ::close(fds[1]);
            *error = WorkbookErrors::CannotOpen(QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        if (pid == 0) {
            ::close(fds[0]);
            runChild(fds[1], path.constData(), m_limits);
        }
        ::close(fds[1]);
        m_fd = fds[0];
        m_pid = pid;
        m_buffer.clear();
        m_pos = 0;

        int32_t status = 0;
        if (!get(status, error))
            return false;
        if (status != FREEXL_OK) {
            *error = statusError(status);
            stop();
            return false;
        }
        uint32_t count = 0;
        if (!get(count, error))
            return false;
        QStringList names;
        for (uint32_t i = 0; i < count; ++i) {
            QString name;
            if (!getText(name, error))
                return false;
            names << name;
        }
        m_names = names;
        return true;
    }

    QStringList SheetNames() const override { return m_names; }

    bool ReadRows(int sheet, const TRowVisitor& visit, QString* error) override {
        if (sheet < 0 || sheet >= m_names.size()) {
            *error = WorkbookErrors::NoSuchSheet();
            return false;
        }
        if (m_pid <= 0 && !Start(error))
            return false;
        char command[5] = {'W'};
        const uint32_t index = uint32_t(sheet);
        std::memcpy(command + 1, &index, sizeof index);
        if (::send(m_fd, command, sizeof command, MSG_NOSIGNAL) != qsizetype(sizeof command))
            return childGone(error);

        TWorkbookRow row;
        int lastRow = -1;
        for (;;) {
            char tag = 0;
            if (!get(tag, error))
                return false;
            if (tag == 'E')
                return true;
            if (tag == 'X') {
                int32_t status = 0;
                if (get(status, error))
                    *error = statusError(status);
                stop();
                return false;
            }
            uint32_t r = 0, count = 0;
            if (tag != 'R' || !get(r, error) || !get(count, error))
                return protocolError(error);
            if (int64_t(r) <= lastRow || r >= 1048576 || count == 0 || count > 65536)
                return protocolError(error);
            lastRow = int(r);
            row.Index = int(r);
            row.Cells.clear();
            for (uint32_t i = 0; i < count; ++i) {
                uint32_t column = 0;
                uint8_t kind = 0;
                if (!get(column, error) || !get(kind, error))
                    return false;
                if (column >= 65536)
                    return protocolError(error);
                TWorkbookCell cell;
                if (!readCell(kind, cell, error))
                    return false;
                if (cell.Text.isEmpty())
                    continue;
                if (qsizetype(column) >= row.Cells.size())
                    row.Cells.resize(column + 1);
                row.Cells[column] = std::move(cell);
            }
            if (!row.Cells.isEmpty() && !visit(row)) {
                // The rest of the sheet is still on its way: start afresh next time.
                stop();
                return true;
            }
        }
    }

private:
    bool readCell(uint8_t kind, TWorkbookCell& cell, QString* error) {
        if (kind == kNumber) {
            double v = 0;
            if (!get(v, error))
                return false;
            cell.Kind = TCellKind::Number;
            cell.Value = v;
            cell.Text = FormatNumberText(v);
            return true;
        }
        QString text;
        if (!getText(text, error))
            return false;
        if (kind == kText) {
            cell.Kind = TCellKind::Text;
            cell.Text = text;
            return true;
        }
        if (kind != kDate && kind != kDateTime && kind != kTime)
            return protocolError(error);
        // FreeXL rounds the seconds without carrying into the day.
        auto serial = SerialFromDateText(text);
        if (serial) {
            const TDateKind dk = kind == kDate   ? TDateKind::Date
                                 : kind == kTime ? TDateKind::Time
                                                 : TDateKind::DateTime;
            if (const auto shown = FormatSerialDate(*serial, dk))
                text = *shown;
        }
        cell.Kind = TCellKind::Date;
        cell.Text = text;
        cell.Value = serial.value_or(0);
        return true;
    }

    QString statusError(int32_t status) const {
        switch (status) {
        case kPassword:
            return WorkbookErrors::Encrypted();
        case kNoHandle:
            return looksPasswordProtected(m_path) ? WorkbookErrors::Encrypted()
                                                  : WorkbookErrors::Damaged();
        case FREEXL_INSUFFICIENT_MEMORY:
            return WorkbookErrors::TooLarge();
        case FREEXL_FILE_NOT_FOUND:
            return WorkbookErrors::CannotOpen(QStringLiteral("FreeXL %1").arg(status));
        case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
            return looksEncryptedPackage(m_path) ? WorkbookErrors::Encrypted()
                                                 : WorkbookErrors::NotWorkbook();
        default:
            return WorkbookErrors::Damaged(QStringLiteral("FreeXL %1").arg(status));
        }
    }

    bool protocolError(QString* error) {
        stop();
        *error = WorkbookErrors::Damaged();
        return false;
    }

    // The child ended without finishing its answer: tell why.
    bool childGone(QString* error) {
        int status = 0;
        bool killed = false;
        if (m_pid > 0) {
            ::close(m_fd);
            m_fd = -1;
            if (m_timedOut) {
                ::kill(m_pid, SIGKILL);
                killed = true;
            }
            while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
            m_pid = -1;
        }
        if (killed || (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU))
            *error = WorkbookErrors::TimedOut();
        else if (WIFSIGNALED(status))
            *error = WorkbookErrors::Damaged(QStringLiteral("signal %1").arg(WTERMSIG(status)));
        else
            *error = WorkbookErrors::Damaged();
        m_timedOut = false;
        return false;
    }

    bool fill(QString* error) {
        if (m_pos < m_buffer.size()) // keep the unread tail
            m_buffer.remove(0, m_pos);
        else
            m_buffer.clear();
        m_pos = 0;
        pollfd p{m_fd, POLLIN, 0};
        for (;;) {
            const int n = ::poll(&p, 1, m_limits.XlsSeconds * 1000);
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0) {
                m_timedOut = true;
                return childGone(error);
            }
            break;
        }
        const qsizetype old = m_buffer.size();
        m_buffer.resize(old + (1 << 16));
        ssize_t got;
        do {
            got = ::read(m_fd, m_buffer.data() + old, 1 << 16);
        } while (got < 0 && errno == EINTR);
        m_buffer.resize(old + std::max<ssize_t>(got, 0));
        if (got <= 0)
            return childGone(error);
        return true;
    }

    bool need(size_t size, QString* error) {
        while (size_t(m_buffer.size() - m_pos) < size)
            if (!fill(error))
                return false;
        return true;
    }

    template <typename T> bool get(T& v, QString* error) {
        if (!need(sizeof v, error))
            return false;
        std::memcpy(&v, m_buffer.constData() + m_pos, sizeof v);
        m_pos += sizeof v;
        return true;
    }

    bool getText(QString& text, QString* error) {
        uint32_t n = 0;
        if (!get(n, error))
            return false;
        if (n > kMaxText)
            return protocolError(error);
        if (!need(n, error))
            return false;
        text = QString::fromUtf8(m_buffer.constData() + m_pos, n);
        m_pos += n;
        return true;
    }

    void stop() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        m_pid = -1;
    }

    QString m_path;
    TWorkbookLimits m_limits;
    QStringList m_names;
    int m_fd = -1;
    pid_t m_pid = -1;
    bool m_timedOut = false;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
};

} // namespace

std::unique_ptr<IWorkbookSource> OpenXlsSource(const QString& path, const TWorkbookLimits& limits,
                                               QString* error) {
    auto source = std::make_unique<XlsSource>(path, limits);
    if (!source->Start(error))
        return nullptr;
    return source;
}
