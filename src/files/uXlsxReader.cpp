// The .xlsx side of the workbook reader: libzip for the package, expat for
// its parts, one streaming pass per sheet walk. Nothing in the file sizes an
// allocation: counts in headers and attributes are never trusted.

#include "core/uSystemError.h"
#include "files/uCellText.h"
#include "files/uSharedStrings.h"
#include "files/uWorkbookReader.h"

#include <expat.h>
#include <zip.h>

#include <QDateTime>
#include <QFile>

#include <cerrno>
#include <charconv>
#include <climits>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Row numbers in the file are 1-based; cellReference and startRow reject 0 and anything above
// this, so a 0-based row index stays in [0, kMaxRows - 1]. Row 1048576 becomes index 1048575.
constexpr int kMaxRows = 1048576;
// Column letters count in bijective base 26 with A = 1, so "XFD" is 24*676 + 6*26 + 4 = 16384, the
// last column allowed.
constexpr int kMaxColumns = 16384; // XFD

// Parts nest a dozen levels deep; past this a part is no workbook's. Each
// open level costs the parser memory, so the bound keeps that small.
constexpr int kMaxDepth = 256;

// Names arrive as "namespace-URI local" (expat's namespace processing).
constexpr XML_Char kNsSeparator = ' ';

// The namespaces of the elements read. SpreadsheetML and the relationships
// inside it come in a transitional and a strict spelling.
enum class Ns { None, Main, OfficeRels, PackageRels, Other };

// An empty URI (an element with no namespace) is None, which the handler reads as if it were its
// own namespace. Any URI not listed is Other, so elements in it are skipped.
Ns namespaceOf(std::string_view uri) {
    if (uri.empty())
        return Ns::None;
    if (uri == "http://schemas.openxmlformats.org/spreadsheetml/2006/main" ||
        uri == "http://purl.oclc.org/ooxml/spreadsheetml/main")
        return Ns::Main;
    if (uri == "http://schemas.openxmlformats.org/officeDocument/2006/relationships" ||
        uri == "http://purl.oclc.org/ooxml/officeDocument/relationships")
        return Ns::OfficeRels;
    if (uri == "http://schemas.openxmlformats.org/package/2006/relationships")
        return Ns::PackageRels;
    return Ns::Other;
}

// Both views point into the name string expat passed, so an XmlName is only valid inside the
// callback that made it.
struct XmlName {
    std::string_view Uri;
    std::string_view Local;
};

XmlName splitName(const char* name) {
    const std::string_view n(name);
    const size_t sep = n.rfind(kNsSeparator);
    if (sep == std::string_view::npos)
        return {{}, n};
    return {n.substr(0, sep), n.substr(sep + 1)};
}

// An attribute without a namespace, as the schema's own attributes are.
const char* attribute(const char** attrs, const char* name) {
    // expat's attribute array alternates name and value and ends with a null name. With namespace
    // processing, an unprefixed attribute keeps its bare name, so a plain strcmp matches only
    // attributes that have no namespace.
    for (int i = 0; attrs[i]; i += 2)
        if (std::strcmp(attrs[i], name) == 0)
            return attrs[i + 1];
    return nullptr;
}

// An attribute of namespace ns ("r:id").
const char* attribute(const char** attrs, Ns ns, std::string_view local) {
    // Matches by namespace URI rather than by prefix, so any prefix bound to either spelling of
    // the relationships URI works. The empty-Uri test keeps an unqualified "id" from counting as
    // "r:id".
    for (int i = 0; attrs[i]; i += 2) {
        const XmlName n = splitName(attrs[i]);
        if (n.Local == local && !n.Uri.empty() && namespaceOf(n.Uri) == ns)
            return attrs[i + 1];
    }
    return nullptr;
}

// A non-negative decimal of at most limit; nullopt for anything else.
std::optional<int> boundedInt(std::string_view s, int limit) {
    // Ten digits at most (9999999999) fit a qint64, so the accumulation below cannot wrap. Longer
    // input is refused before the loop. Signs, spaces and leading zeros past ten characters all
    // fail.
    if (s.empty() || s.size() > 10)
        return std::nullopt;
    qint64 v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + (c - '0');
    }
    // For example "1048577" with limit kMaxRows gives nullopt, while "1048576" gives 1048576.
    if (v > limit)
        return std::nullopt;
    return int(v);
}

// "B12" as 0-based column and row; nullopt when out of the sheet's bounds.
std::optional<std::pair<int, int>> cellReference(std::string_view ref) {
    // Reads leading letters in either case as the column, then requires the rest to be a row from
    // 1 to kMaxRows. "B12" gives column 2 and row 12, returned as (1, 11). "AA1" gives 1*26 + 1 =
    // 27, returned as (26, 0).
    size_t i = 0;
    int column = 0;
    // With at most four letters the column is at most ZZZZ = 475254, so the int cannot overflow
    // before the kMaxColumns test. A fifth letter is left in the row text, where boundedInt
    // rejects it.
    while (i < ref.size() && i < 4) {
        char c = ref[i];
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        if (c < 'A' || c > 'Z')
            break;
        column = column * 26 + (c - 'A' + 1);
        ++i;
    }
    // i == 0 means the reference has no letters, for example "12".
    if (i == 0 || column > kMaxColumns)
        return std::nullopt;
    const auto row = boundedInt(ref.substr(i), kMaxRows);
    // A row of 0 names no cell, so it is refused like a row out of bounds.
    if (!row || *row == 0)
        return std::nullopt;
    return std::make_pair(column - 1, *row - 1);
}

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Text of a string item with its _xHHHH_ escapes decoded ("_x005F_" is "_").
QString stringItemText(const std::string& utf8) {
    // Without "_x" no escape can be present, so the text converts in one step.
    if (utf8.find("_x") == std::string::npos)
        return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    // out gathers raw UTF-8 bytes between escapes. It is flushed into result before each decoded
    // character, so multi-byte sequences are never split across conversions.
    std::string out;
    out.reserve(utf8.size());
    QString result;
    for (size_t i = 0; i < utf8.size();) {
        // An escape takes exactly 7 bytes, "_xHHHH_". The test i + 6 < size keeps the closing
        // underscore in range.
        if (utf8[i] == '_' && i + 6 < utf8.size() && utf8[i + 1] == 'x' && isHex(utf8[i + 2]) &&
            isHex(utf8[i + 3]) && isHex(utf8[i + 4]) && isHex(utf8[i + 5]) && utf8[i + 6] == '_') {
            result += QString::fromUtf8(out.data(), qsizetype(out.size()));
            out.clear();
            // Four hex digits are at most 0xFFFF, so the value fits one UTF-16 unit. "_x000D_"
            // yields a carriage return, and "_x005F_" yields "_".
            result += QChar(char16_t(std::stoi(utf8.substr(i + 2, 4), nullptr, 16)));
            i += 7;
        } else {
            // Anything that is not a complete escape, such as "_x12_" or "_xZZZZ_", is copied byte
            // by byte.
            out += utf8[i++];
        }
    }
    return result + QString::fromUtf8(out.data(), qsizetype(out.size()));
}

// Receives the parsed events of one part: the elements of the namespace it
// reads, or of none (hand-made parts leave it out). Elements of any other
// namespace are extensions (extLst, markup compatibility) and are skipped
// with everything inside them, so that an extension that shares a name with
// a main element never overrides it. A handler stops the parse by calling
// Fail (an error) or Stop (done early).
class XmlHandler {
public:
    explicit XmlHandler(Ns reads = Ns::Main) : m_reads(reads) {}
    virtual ~XmlHandler() = default;
    virtual void Start(std::string_view name, const char** attrs) = 0;
    virtual void End(std::string_view name) = 0;
    // Text is dropped unless a handler overrides this. expat may deliver one run of text in
    // several calls, so every override appends.
    virtual void Text(const char*, int) {}

    // Only the first error is kept, so a later Fail cannot replace the cause. A non-resumable stop
    // makes XML_ParseBuffer return an error status. Package::Parse then checks m_stopped first and
    // m_error next.
    void Fail(const QString& error) {
        if (m_error.isEmpty())
            m_error = error;
        XML_StopParser(m_parser, XML_FALSE);
    }
    void Stop() {
        m_stopped = true;
        XML_StopParser(m_parser, XML_FALSE);
    }

    // Depth is counted before the skip test, so elements nested inside a skipped extension still
    // count toward kMaxDepth.
    void OnStart(const char* name, const char** attrs) {
        if (++m_depth > kMaxDepth)
            return Fail(WorkbookErrors::Damaged(m_part + QStringLiteral("嵌套层次过深")));
        if (m_skipFrom > 0)
            return;
        const XmlName n = splitName(name);
        const Ns ns = namespaceOf(n.Uri);
        // Recording this element's own depth in m_skipFrom hides it and everything inside it.
        // Start is not called for it, and End will not be either.
        if (ns != Ns::None && ns != m_reads) {
            m_skipFrom = m_depth;
            return;
        }
        Start(n.Local, attrs);
    }
    void OnEnd(const char* name) {
        // depth is the level of the element now closing. When it equals m_skipFrom, the skipped
        // element itself is ending. For example, an extLst at depth 3 sets m_skipFrom = 3; its
        // children at depth 4 pass unseen, and its own end at depth 3 resets the skip without
        // calling End.
        const int depth = m_depth--;
        if (m_skipFrom > 0) {
            if (depth == m_skipFrom)
                m_skipFrom = 0;
            return;
        }
        End(splitName(name).Local);
    }
    void OnText(const char* s, int len) {
        if (m_skipFrom == 0)
            Text(s, len);
    }

    // Public because Package::Parse sets m_parser and m_part before parsing and reads m_error and
    // m_stopped afterwards.
    QString m_error;
    QString m_part; // the part as the operator is told of it
    bool m_stopped = false;
    XML_Parser m_parser = nullptr;

private:
    Ns m_reads;
    int m_depth = 0;
    int m_skipFrom = 0; // depth of the skipped element being inside, or 0
};

// Deleters for unique_ptr, so every early return in Package::Parse frees the parser and closes the
// part. zip_discard closes the read-only archive without writing anything.
struct ParserFree {
    void operator()(XML_Parser p) const { XML_ParserFree(p); }
};
struct ZipFileClose {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};
struct ZipDiscard {
    void operator()(zip_t* z) const { zip_discard(z); }
};

// C callbacks for expat. Their user data is the XmlHandler that Package::Parse registers with
// XML_SetUserData.
void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attrs) {
    static_cast<XmlHandler*>(data)->OnStart(name, attrs);
}
void XMLCALL onEnd(void* data, const XML_Char* name) {
    static_cast<XmlHandler*>(data)->OnEnd(name);
}
void XMLCALL onText(void* data, const XML_Char* s, int len) {
    static_cast<XmlHandler*>(data)->OnText(s, len);
}
// A document type could declare entities that expand without bound.
void XMLCALL onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    // The parse stops as soon as a DOCTYPE begins, so no part that has one is accepted.
    auto* handler = static_cast<XmlHandler*>(data);
    handler->Fail(
        WorkbookErrors::Damaged(handler->m_part + QStringLiteral("含有不支持的文档类型声明")));
}

// The parser's own memory, counted per thread: nothing in a part (a name or
// an attribute thousands of megabytes long, a start tag with millions of
// attributes) may grow it past the cap of the part being parsed.
thread_local qint64 t_parserBytes = 0;
// ParserBudget sets t_parserCap for the part in progress. t_parserBytes is the running total of
// every live parser on this thread, so a nested parse sees the memory the outer one already holds.
thread_local qint64 t_parserCap = 0;
// Each block starts with a header holding its requested size. The header is max_align_t wide so
// that the pointer handed to expat keeps malloc's alignment.
constexpr size_t kBlockHeader = alignof(std::max_align_t);

size_t blockSize(void* p) {
    size_t n;
    // Reads back the size that parserMalloc or parserRealloc stored in the header just before p.
    std::memcpy(&n, static_cast<char*>(p) - kBlockHeader, sizeof n);
    return n;
}
void* parserMalloc(size_t n) {
    // The request is refused when it exceeds the room left under the cap; max(…, 0) keeps that
    // room from going negative. With a 64 MiB cap and 63 MiB held, a 2 MiB request returns null.
    // expat then reports XML_ERROR_NO_MEMORY, which Parse turns into TooLarge.
    if (n > size_t(std::max<qint64>(t_parserCap - t_parserBytes, 0)))
        return nullptr;
    char* block = static_cast<char*>(std::malloc(n + kBlockHeader));
    if (!block)
        return nullptr;
    // The stored size excludes the header, so the count matches what expat asked for.
    std::memcpy(block, &n, sizeof n);
    t_parserBytes += qint64(n);
    return block + kBlockHeader;
}
void* parserRealloc(void* p, size_t n) {
    if (!p)
        return parserMalloc(n);
    const size_t old = blockSize(p);
    // Only the growth is checked against the room left, so shrinking a block is not refused by the
    // budget.
    if (n > old && n - old > size_t(std::max<qint64>(t_parserCap - t_parserBytes, 0)))
        return nullptr;
    char* block =
        static_cast<char*>(std::realloc(static_cast<char*>(p) - kBlockHeader, n + kBlockHeader));
    if (!block)
        return nullptr;
    std::memcpy(block, &n, sizeof n);
    // The difference is negative when the block shrinks, which returns room to the budget.
    t_parserBytes += qint64(n) - qint64(old);
    return block + kBlockHeader;
}
void parserFree(void* p) {
    if (!p)
        return;
    // Subtracts exactly the size that was added when the block was allocated or last resized.
    t_parserBytes -= qint64(blockSize(p));
    std::free(static_cast<char*>(p) - kBlockHeader);
}
// Passed to XML_ParserCreate_MM, so every parser allocation, including XML_GetBuffer's, goes
// through the budget.
const XML_Memory_Handling_Suite kParserMemory = {parserMalloc, parserRealloc, parserFree};

// The cap while one part is parsed (a part read from a row visitor counts
// the outer parser's memory too).
class ParserBudget {
public:
    // Saves the cap in force and restores it on destruction. A part parsed from inside a row
    // visitor therefore hands the outer parse its own cap back. Copying is deleted because a copy
    // would restore the saved cap a second time.
    explicit ParserBudget(qint64 cap) : m_outer(t_parserCap) { t_parserCap = cap; }
    ~ParserBudget() { t_parserCap = m_outer; }
    ParserBudget(const ParserBudget&) = delete;
    ParserBudget& operator=(const ParserBudget&) = delete;

private:
    qint64 m_outer;
};

QString zipError(zip_error_t* e) {
    // libzip's own message, written to the log rather than shown to the operator.
    return QString::fromUtf8(zip_error_strerror(e));
}

// The operator's words for what libzip found.
QString zipReason(zip_error_t* e) {
    // Maps libzip codes to operator text. I/O codes carry the system errno, and out-of-memory uses
    // ENOMEM. Any other code gets one generic message.
    switch (zip_error_code_zip(e)) {
    case ZIP_ER_NOZIP:
        return QStringLiteral("压缩包不完整");
    case ZIP_ER_INCONS:
        return QStringLiteral("压缩包结构不一致");
    case ZIP_ER_CRC:
        return QStringLiteral("压缩数据校验失败");
    case ZIP_ER_COMPNOTSUPP:
        return QStringLiteral("压缩方式不受支持");
    case ZIP_ER_ZLIB:
    case ZIP_ER_EOF:
        return QStringLiteral("压缩数据不完整");
    case ZIP_ER_MEMORY:
        return syserr::Reason(ENOMEM);
    case ZIP_ER_OPEN:
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
        return syserr::Reason(zip_error_code_system(e));
    default:
        return QStringLiteral("压缩包无法读取");
    }
}

// How the operator is told of a part: "工作表“Sheet1”", "工作簿", ...
QString partTitle(const std::string& part) {
    // Matches by substring in a fixed order. The ".rels" test comes first so that
    // "xl/worksheets/_rels/sheet1.xml.rels" is named as the directory part, not as a worksheet.
    // Anything unmatched is named as the workbook.
    const auto has = [&part](const char* s) { return part.find(s) != std::string::npos; };
    if (part.size() >= 5 && part.compare(part.size() - 5, 5, ".rels") == 0)
        return QStringLiteral("文件目录");
    if (has("sharedStrings"))
        return QStringLiteral("共享字符串");
    if (has("styles"))
        return QStringLiteral("样式");
    if (has("worksheets/"))
        return QStringLiteral("工作表");
    return QStringLiteral("工作簿");
}

class Package {
public:
    bool Open(const QString& path, QString* error) {
        // The path is kept so that every later log line names the file.
        m_path = path;
        int code = 0;
        const QByteArray name = QFile::encodeName(path);
        // encodeName gives the local 8-bit file name that zip_open expects.
        zip_t* z = zip_open(name.constData(), ZIP_RDONLY, &code);
        if (!z) {
            zip_error_t e;
            zip_error_init_with_code(&e, code);
            // The library text goes to the log with no part name. The operator sees zipReason's
            // words, chosen before zip_error_fini releases e.
            log(std::string(), zipError(&e));
            const QString reason = zipReason(&e);
            zip_error_fini(&e);
            *error = code == ZIP_ER_OPEN || code == ZIP_ER_READ || code == ZIP_ER_SEEK ||
                             code == ZIP_ER_MEMORY
                         ? WorkbookErrors::CannotOpen(reason)
                         : WorkbookErrors::Damaged(reason);
            // Open, read, seek and memory failures mean the file could not be read, so they report
            // CannotOpen. Any other code means the file is not a sound zip, so it reports Damaged.
            return false;
        }
        m_zip.reset(z);
        return true;
    }

    // Names a part in what the operator is told, e.g. a sheet by its name;
    // other parts are named by their kind.
    void SetTitle(const std::string& part, const QString& title) { m_titles[part] = title; }

    bool Has(const std::string& part) const {
        // Uses the same case-insensitive lookup as Parse, so a part that Has finds is one that
        // Parse can open.
        return zip_name_locate(m_zip.get(), part.c_str(), ZIP_FL_NOCASE) >= 0;
    }

    // Streams one part through handler, counting the bytes really inflated.
    // Bytes the XML parser itself may hold while a part is parsed.
    void SetParserCap(qint64 cap) { m_parserCap = cap; }

    // The title comes from SetTitle if one was set, otherwise from partTitle. The steps are:
    // locate the part, stat it, refuse encryption, allow only stored or deflated data, open it,
    // then stream it into expat under the byte cap and the parser budget.
    bool Parse(const std::string& part, qint64 cap, XmlHandler& handler, QString* error) {
        const auto titled = m_titles.find(part);
        const QString title = titled != m_titles.end() ? titled->second : partTitle(part);
        // What a part's failure tells the operator; the library's words go to the log.
        const auto damaged = [&](const QString& what, const QString& words) {
            log(part, words);
            *error = WorkbookErrors::Damaged(title + what);
            return false;
        };
        const zip_int64_t index = zip_name_locate(m_zip.get(), part.c_str(), ZIP_FL_NOCASE);
        if (index < 0) {
            log(part, QStringLiteral("no such part"));
            *error = WorkbookErrors::Damaged(QStringLiteral("缺少") + title);
            return false;
        }
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(m_zip.get(), zip_uint64_t(index), 0, &st) != 0)
            return damaged(QStringLiteral("无法读取"), zipError(zip_get_error(m_zip.get())));
        // Encryption is checked before the compression method, so an encrypted part reports
        // Encrypted and not an unsupported method.
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
            *error = WorkbookErrors::Encrypted();
            return false;
        }
        // A stat without a valid compression method counts as unsupported, the same as any method
        // other than store or deflate.
        if (!(st.valid & ZIP_STAT_COMP_METHOD) ||
            (st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE))
            return damaged(QStringLiteral("的压缩方式不受支持"),
                           QStringLiteral("compression method %1").arg(st.comp_method));
        std::unique_ptr<zip_file_t, ZipFileClose> file(
            zip_fopen_index(m_zip.get(), zip_uint64_t(index), 0));
        if (!file) {
            zip_error_t* e = zip_get_error(m_zip.get());
            return damaged(QStringLiteral("：") + zipReason(e), zipError(e));
        }
        // Declared before the parser, so the budget is restored only after the parser and all its
        // blocks are freed.
        const ParserBudget budget(m_parserCap);
        // Passing a separator turns on expat's namespace processing, which gives the "URI local"
        // names splitName expects. A creation failure under the budget is reported as TooLarge.
        std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserFree> parser(
            XML_ParserCreate_MM(nullptr, &kParserMemory, &kNsSeparator));
        if (!parser) {
            *error = WorkbookErrors::TooLarge();
            return false;
        }
        XML_SetUserData(parser.get(), &handler);
        XML_SetElementHandler(parser.get(), onStart, onEnd);
        XML_SetCharacterDataHandler(parser.get(), onText);
        XML_SetStartDoctypeDeclHandler(parser.get(), onDoctype);
        // The handler needs the parser so that Fail and Stop can halt it, and the title so its
        // messages name the part.
        handler.m_parser = parser.get();
        handler.m_part = title;

        // total counts bytes actually inflated, not the size the zip header claims, so a false
        // header cannot slip past cap.
        qint64 total = 0;
        static constexpr int kChunk = 1 << 16;
        for (;;) {
            // expat allocates this buffer through parserMalloc, and zip_fread fills it directly. A
            // null means the parser budget is spent.
            void* buffer = XML_GetBuffer(parser.get(), kChunk);
            if (!buffer) {
                *error = WorkbookErrors::TooLarge();
                return false;
            }
            const zip_int64_t n = zip_fread(file.get(), buffer, kChunk);
            if (n < 0) {
                zip_error_t* e = zip_file_get_error(file.get());
                return damaged(QStringLiteral("：") + zipReason(e), zipError(e));
            }
            total += n;
            // Checked before the chunk is parsed, so bytes beyond cap never reach the parser. With
            // a 1 MiB cap and 64 KiB chunks, the 17th chunk fails.
            if (total > cap) {
                *error = WorkbookErrors::TooLarge();
                return false;
            }
            // The last call passes n == 0 with isFinal set, which lets expat report a document
            // that ends early. On failure, a Stop counts as success. A handler's error comes next,
            // then exhaustion of the budget, and only then a syntax error, whose line and column
            // go to the log.
            if (XML_ParseBuffer(parser.get(), int(n), n == 0) != XML_STATUS_OK) {
                if (handler.m_stopped)
                    return true;
                const XML_Error code = XML_GetErrorCode(parser.get());
                if (!handler.m_error.isEmpty()) {
                    *error = handler.m_error;
                    return false;
                }
                if (code == XML_ERROR_NO_MEMORY) {
                    *error = WorkbookErrors::TooLarge();
                    return false;
                }
                return damaged(QStringLiteral("的内容格式有误"),
                               QStringLiteral("%1 at line %2, column %3")
                                   .arg(QString::fromUtf8(XML_ErrorString(code)))
                                   .arg(XML_GetCurrentLineNumber(parser.get()))
                                   .arg(XML_GetCurrentColumnNumber(parser.get())));
            }
            // The final empty chunk was accepted, so the whole part parsed.
            if (n == 0)
                return true;
        }
    }

private:
    void log(const std::string& part, const QString& words) const {
        // The line reads "path part: words"; the part and the space before it are left out when
        // part is empty.
        syserr::Log(QStringLiteral("%1%2%3: %4")
                        .arg(m_path, part.empty() ? QString() : QStringLiteral(" "),
                             QString::fromStdString(part), words));
    }

    QString m_path;
    std::unique_ptr<zip_t, ZipDiscard> m_zip;
    std::map<std::string, QString> m_titles;
    // 64 MiB unless SetParserCap replaces it, as XlsxSource::Open does.
    qint64 m_parserCap = qint64(64) << 20;
};

struct Relationship {
    std::string Target; // part name inside the package
    std::string Type;   // last segment of the type URI
};

// "xl/worksheets/../x.xml" -> "xl/x.xml"; base is the folder of the part
// that holds the relationship.
std::string resolveTarget(const std::string& base, const std::string& target) {
    // A leading '/' makes the target package-absolute, so base is ignored. Empty and "." segments
    // are dropped, ".." removes one segment, and a ".." above the root is dropped. With base
    // "xl/worksheets/" and target "../x.xml", the segments xl, worksheets, .., x.xml reduce to
    // "xl/x.xml".
    std::string joined = !target.empty() && target[0] == '/' ? target.substr(1) : base + target;
    std::vector<std::string> parts;
    size_t start = 0;
    // <= lets the text after the last slash form a segment. start = size + 1 then ends the loop.
    while (start <= joined.size()) {
        size_t slash = joined.find('/', start);
        if (slash == std::string::npos)
            slash = joined.size();
        const std::string seg = joined.substr(start, slash - start);
        if (seg == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!seg.empty() && seg != ".") {
            parts.push_back(seg);
        }
        start = slash + 1;
    }
    std::string out;
    for (const std::string& p : parts)
        out += (out.empty() ? "" : "/") + p;
    return out;
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels", and "a.xml" at the top gives
// "_rels/a.xml.rels".
std::string relsPartOf(const std::string& part) {
    const size_t slash = part.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
    const std::string file = slash == std::string::npos ? part : part.substr(slash + 1);
    return dir + "_rels/" + file + ".rels";
}

// Keeps the trailing slash, because resolveTarget joins base and target without adding one.
std::string folderOf(const std::string& part) {
    const size_t slash = part.rfind('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

class RelsHandler : public XmlHandler {
public:
    // Reads only the package relationships namespace, so every other element is skipped.
    explicit RelsHandler(std::string base) : XmlHandler(Ns::PackageRels), m_base(std::move(base)) {}
    void Start(std::string_view name, const char** attrs) override {
        if (name != "Relationship")
            return;
        const char* id = attribute(attrs, "Id");
        const char* target = attribute(attrs, "Target");
        const char* type = attribute(attrs, "Type");
        const char* mode = attribute(attrs, "TargetMode");
        // External targets are not parts of the package. They are dropped, as are entries missing
        // Id or Target.
        if (!id || !target || (mode && std::strcmp(mode, "External") == 0))
            return;
        // Only the last segment of the type URI is kept, so ".../relationships/worksheet" becomes
        // "worksheet". A missing Type becomes an empty string.
        std::string t = type ? type : "";
        const size_t slash = t.rfind('/');
        if (slash != std::string::npos)
            t = t.substr(slash + 1);
        // A repeated Id replaces the earlier entry.
        Rels[id] = {resolveTarget(m_base, target), t};
    }
    void End(std::string_view) override {}
    std::map<std::string, Relationship> Rels;

private:
    std::string m_base;
};

struct SheetEntry {
    QString Name;
    std::string RelId;
};

class WorkbookHandler : public XmlHandler {
public:
    void Start(std::string_view name, const char** attrs) override {
        if (name == "workbookPr") {
            const char* v = attribute(attrs, "date1904");
            // Only "1" or "true" turn on the 1904 date system. Any other value, or none, means
            // 1900.
            Date1904 = v && (std::strcmp(v, "1") == 0 || std::strcmp(v, "true") == 0);
        } else if (name == "sheet") {
            const char* n = attribute(attrs, "name");
            // The relationship id is found by namespace, so it may use any prefix.
            const char* id = attribute(attrs, Ns::OfficeRels, "id");
            if (!n || !id)
                return Fail(WorkbookErrors::Damaged(QStringLiteral("工作簿的工作表清单有误")));
            // Sheets are kept in document order, which becomes the order of SheetNames and the
            // index ReadRows takes.
            Sheets.push_back({QString::fromUtf8(n), id});
        }
    }
    void End(std::string_view) override {}
    bool Date1904 = false;
    std::vector<SheetEntry> Sheets;
};

class StylesHandler : public XmlHandler {
public:
    void Start(std::string_view name, const char** attrs) override {
        // Custom formats inside numFmts are kept by id, up to 2^20. A later numFmt with the same
        // id replaces the earlier one.
        if (name == "numFmts") {
            m_inNumFmts = true;
        } else if (name == "numFmt" && m_inNumFmts) {
            const char* id = attribute(attrs, "numFmtId");
            const char* code = attribute(attrs, "formatCode");
            const auto n = id ? boundedInt(id, 1 << 20) : std::nullopt;
            if (n && code)
                m_custom[*n] = FormatCodeDateKind(QString::fromUtf8(code));
        } else if (name == "cellXfs") {
            m_inCellXfs = true;
        } else if (name == "xf" && m_inCellXfs) {
            const char* id = attribute(attrs, "numFmtId");
            const auto n = id ? boundedInt(id, 1 << 20) : std::nullopt;
            XfIds.push_back(n ? *n : 0);
        }
    }
    void End(std::string_view name) override {
        if (name == "cellXfs")
            m_inCellXfs = false;
        else if (name == "numFmts")
            m_inNumFmts = false;
    }
    // A custom format for an id takes precedence over the built-in meaning of that id. An xf whose
    // id has no numFmt entry gets BuiltinFormatDateKind of that id.
    std::vector<TDateKind> Kinds() const {
        std::vector<TDateKind> kinds;
        kinds.reserve(XfIds.size());
        for (int id : XfIds) {
            const auto it = m_custom.find(id);
            kinds.push_back(it != m_custom.end() ? it->second : BuiltinFormatDateKind(id));
        }
        return kinds;
    }
    std::vector<int> XfIds;

private:
    std::map<int, TDateKind> m_custom;
    bool m_inCellXfs = false;
    bool m_inNumFmts = false; // the formats of differential styles (dxf) are not the cells'
};

// Collects the visible text of a string item: the text runs, without the
// phonetic runs (rPh) that only guide pronunciation.
class StringItemText {
public:
    void Start(std::string_view name) {
        // rPh is counted rather than flagged, so t elements at any depth inside phonetic runs stay
        // out of the text.
        if (name == "rPh")
            ++m_phonetic;
        else if (name == "t" && m_phonetic == 0)
            m_inText = true;
    }
    void End(std::string_view name) {
        // The > 0 guard keeps an unmatched end tag from driving the count negative.
        if (name == "rPh" && m_phonetic > 0)
            --m_phonetic;
        else if (name == "t")
            m_inText = false;
    }
    void Text(const char* s, int len) {
        // Appends because expat can split one text run into several calls.
        if (m_inText)
            m_text.append(s, size_t(len));
    }
    // Called at the start of each string item or cell, so no text or phonetic state carries over.
    void Reset() {
        m_text.clear();
        m_phonetic = 0;
        m_inText = false;
    }
    const std::string& Utf8() const { return m_text; }

private:
    std::string m_text;
    int m_phonetic = 0;
    bool m_inText = false;
};

class SharedStringsHandler : public XmlHandler {
public:
    explicit SharedStringsHandler(qint64 memoryCap) : m_memoryCap(memoryCap) {}
    // Elements outside an si are ignored, so the text collector only sees the contents of items.
    void Start(std::string_view name, const char**) override {
        if (name == "si") {
            m_inItem = true;
            m_item.Reset();
        } else if (m_inItem) {
            m_item.Start(name);
        }
    }
    void End(std::string_view name) override {
        if (name == "si" && m_inItem) {
            m_inItem = false;
            // Each si adds exactly one string, empty ones included, so the index a sheet's s cell
            // holds matches the position here.
            Strings.Add(stringItemText(m_item.Utf8()));
            // Memory is checked after every item, and Fail stops the parse as soon as the total
            // passes the cap.
            if (Strings.MemoryBytes() > m_memoryCap)
                Fail(WorkbookErrors::TooLarge());
        } else if (m_inItem) {
            m_item.End(name);
        }
    }
    void Text(const char* s, int len) override {
        if (m_inItem)
            m_item.Text(s, len);
    }
    TSharedStrings Strings;

private:
    StringItemText m_item;
    qint64 m_memoryCap;
    bool m_inItem = false;
};

// Points at XlsxSource's members, so it is valid only while that source lives.
struct SheetContext {
    const TSharedStrings* Strings;
    const std::vector<TDateKind>* XfKinds;
    bool Date1904;
};

class SheetHandler : public XmlHandler {
public:
    SheetHandler(const SheetContext& context, const TRowVisitor& visit)
        : m_ctx(context), m_visit(visit) {}

    // Nothing outside sheetData is read. Cell children count only inside a cell, and a v inside an
    // inline string is ignored.
    void Start(std::string_view name, const char** attrs) override {
        if (name == "sheetData") {
            m_inData = true;
        } else if (!m_inData) {
            return;
        } else if (name == "row") {
            startRow(attribute(attrs, "r"));
        } else if (name == "c") {
            startCell(attrs);
        } else if (m_inCell) {
            if (name == "v" && !m_inInline) {
                m_inValue = true;
            } else if (name == "is") {
                m_inInline = true;
                m_item.Reset();
            } else if (m_inInline) {
                m_item.Start(name);
            }
        }
    }

    void End(std::string_view name) override {
        if (!m_inData)
            return;
        if (name == "sheetData") {
            m_inData = false;
        } else if (name == "row" && m_inRow) {
            endRow();
        } else if (name == "c" && m_inCell) {
            endCell();
        } else if (name == "v") {
            m_inValue = false;
        } else if (name == "is") {
            m_inInline = false;
        } else if (m_inInline) {
            m_item.End(name);
        }
    }

    // Cell value text goes to m_value, and inline string text goes to the item collector. Text
    // anywhere else in the sheet is dropped.
    void Text(const char* s, int len) override {
        if (m_inValue)
            m_value.append(s, size_t(len));
        else if (m_inInline)
            m_item.Text(s, len);
    }

private:
    void startRow(const char* r) {
        // A row still open is ended first, so its cells reach the visitor before the new row
        // starts.
        if (m_inRow)
            endRow();
        int index = m_lastRow + 1;
        if (r) {
            const auto n = boundedInt(r, kMaxRows);
            if (!n || *n == 0)
                return Fail(
                    WorkbookErrors::Damaged(QStringLiteral("行号 %1").arg(QString::fromUtf8(r))));
            index = *n - 1;
        }
        // Rows must strictly increase. After row 5 (index 4), r="5" fails, while r="7" gives index
        // 6 and row 6 is simply absent. An unnumbered row after index kMaxRows - 1 fails here too.
        if (index <= m_lastRow || index >= kMaxRows)
            return Fail(WorkbookErrors::Damaged(QStringLiteral("行号 %1").arg(index + 1)));
        m_row.Index = index;
        m_rowNumbered = r != nullptr;
        m_row.Cells.clear();
        m_lastColumn = -1;
        m_inRow = true;
    }

    void startCell(const char** attrs) {
        // A cell outside any row opens an unnumbered one. If that fails, m_inRow stays false and
        // the cell is dropped.
        if (!m_inRow)
            startRow(nullptr);
        if (!m_inRow)
            return;
        // One pass over the attributes: this runs for every cell.
        const char* r = nullptr;
        const char* t = nullptr;
        const char* s = nullptr;
        // Only single-letter attribute names are matched. Namespaced attributes arrive as "URI
        // local" and are longer, so they never match.
        for (int i = 0; attrs[i]; i += 2) {
            const char* name = attrs[i];
            if (name[0] == '\0' || name[1] != '\0')
                continue;
            if (name[0] == 'r')
                r = attrs[i + 1];
            else if (name[0] == 't')
                t = attrs[i + 1];
            else if (name[0] == 's')
                s = attrs[i + 1];
        }
        // A cell without r takes the column after the previous cell.
        int column = m_lastColumn + 1;
        if (r) {
            const auto ref = cellReference(r);
            // A row without a number takes the one of its first cell.
            if (ref && !m_rowNumbered && m_lastColumn < 0 && ref->second > m_lastRow)
                m_row.Index = ref->second;
            // The cell's row must equal the row being built. Any mismatch or unreadable reference
            // marks the sheet damaged.
            if (!ref || ref->second != m_row.Index)
                return Fail(
                    WorkbookErrors::Damaged(QStringLiteral("单元格 %1").arg(QString::fromUtf8(r))));
            column = ref->first;
        }
        if (column >= kMaxColumns)
            return Fail(WorkbookErrors::Damaged(QStringLiteral("列号")));
        m_column = column;
        m_lastColumn = column;
        // A cell without t is read as "n", a number.
        m_type = t ? t : "n";
        m_style = 0;
        if (s) {
            // A style index above 2^24 or unreadable falls back to style 0.
            const auto n = boundedInt(s, 1 << 24);
            m_style = n ? *n : 0;
        }
        m_value.clear();
        m_item.Reset();
        m_inCell = true;
        m_inValue = m_inInline = false;
    }

    void endCell() {
        m_inCell = m_inValue = m_inInline = false;
        TWorkbookCell cell;
        // A failed decode has already called Fail, so the cell is dropped.
        if (!decode(cell))
            return;
        if (cell.Kind == TCellKind::Empty)
            return;
        // Empty cells are not stored. Cells grows to column + 1, leaving default cells in any gap.
        if (m_column >= m_row.Cells.size())
            m_row.Cells.resize(m_column + 1);
        m_row.Cells[m_column] = std::move(cell);
    }

    bool decode(TWorkbookCell& cell) {
        if (m_type == "inlineStr") {
            cell.Kind = TCellKind::Text;
            cell.Text = stringItemText(m_item.Utf8());
            return true;
        }
        if (m_type == "s") {
            // boundedInt also refuses an empty value, so an s cell with no index fails rather than
            // reading string 0.
            const auto index = boundedInt(trimmed(m_value), INT_MAX);
            if (!index || size_t(*index) >= m_ctx.Strings->size()) {
                Fail(WorkbookErrors::Damaged(QStringLiteral("共享字符串")));
                return false;
            }
            cell.Kind = TCellKind::Text;
            cell.Text = m_ctx.Strings->At(size_t(*index));
            return true;
        }
        if (m_value.empty())
            return true; // no value: an empty cell, whatever its type
        if (m_type == "str") {
            cell.Kind = TCellKind::Text;
            cell.Text = stringItemText(m_value);
        } else if (m_type == "b") {
            cell.Kind = TCellKind::Boolean;
            // Only "1" is true; any other value is false.
            cell.Value = trimmed(m_value) == "1" ? 1 : 0;
            cell.Text = cell.Value != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        } else if (m_type == "e") {
            cell.Kind = TCellKind::Error;
            cell.Text = QString::fromUtf8(m_value.data(), qsizetype(m_value.size()));
        } else if (m_type == "d") {
            return isoDate(cell);
        } else {
            return number(cell);
        }
        return true;
    }

    // Strips only the four XML whitespace characters from both ends.
    static std::string_view trimmed(std::string_view s) {
        while (!s.empty() &&
               (s.front() == ' ' || s.front() == '\n' || s.front() == '\r' || s.front() == '\t'))
            s.remove_prefix(1);
        while (!s.empty() &&
               (s.back() == ' ' || s.back() == '\n' || s.back() == '\r' || s.back() == '\t'))
            s.remove_suffix(1);
        return s;
    }

    bool number(TWorkbookCell& cell) {
        const std::string_view v = trimmed(m_value);
        // A style index past the end of XfKinds counts as no date. With no styles part the vector
        // is empty, so no number is shown as a date.
        const TDateKind dateKind =
            m_style < m_ctx.XfKinds->size() ? (*m_ctx.XfKinds)[m_style] : TDateKind::None;
        // Whole numbers as written need no parse and no formatting.
        if (dateKind == TDateKind::None && isPlainInteger(v)) {
            cell.Kind = TCellKind::Number;
            cell.Text = QString::fromLatin1(v.data(), qsizetype(v.size()));
            qint64 whole = 0;
            // At most 15 digits fits qint64, so from_chars cannot overflow here.
            std::from_chars(v.data(), v.data() + v.size(), whole);
            cell.Value = double(whole);
            return true;
        }
        const auto value = ParseNumberText(QByteArrayView(v.data(), qsizetype(v.size())));
        if (!value) {
            Fail(WorkbookErrors::Damaged(
                QStringLiteral("数值 %1").arg(QString::fromUtf8(v.data(), qsizetype(v.size())))));
            return false;
        }
        // In 1904 mode the offset is added before formatting. When FormatSerialDate gives no text,
        // the cell falls back to the unshifted number.
        const double serial = *value + (m_ctx.Date1904 ? kDate1904Offset : 0);
        if (const auto text = FormatSerialDate(serial, dateKind)) {
            cell.Kind = TCellKind::Date;
            cell.Text = *text;
            cell.Value = serial;
            return true;
        }
        cell.Kind = TCellKind::Number;
        cell.Text = FormatNumberText(*value);
        cell.Value = *value;
        return true;
    }

    static bool isPlainInteger(std::string_view v) {
        // Accepts at most 15 digits so the double holds the value exactly, and no leading zeros so
        // the written text is already how it is shown. "-42" passes, while "007", "-0", "-" and
        // "1e3" fail.
        const size_t digits = !v.empty() && v[0] == '-' ? v.size() - 1 : v.size();
        if (digits == 0 || digits > 15)
            return false;
        const std::string_view d = v.substr(v.size() - digits);
        if (d.size() > 1 && d[0] == '0')
            return false;
        if (v[0] == '-' && d == "0")
            return false;
        for (char c : d)
            if (c < '0' || c > '9')
                return false;
        return true;
    }

    // ISO 8601 date cells ("2024-05-01T08:30:00").
    bool isoDate(TWorkbookCell& cell) {
        // First tried as a full date-time, then as a date alone at midnight.
        const QString text = QString::fromUtf8(m_value.data(), qsizetype(m_value.size())).trimmed();
        QDateTime dt = QDateTime::fromString(text, Qt::ISODate);
        if (!dt.isValid())
            dt = QDate::fromString(text, Qt::ISODate).startOfDay();
        // The serial is derived by rendering the date as "yyyy-MM-dd HH:mm:ss" text. A midnight
        // time shows as a date alone, any other time as a date and time.
        const auto serial =
            dt.isValid() ? SerialFromDateText(dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                         : std::nullopt;
        const auto shown =
            serial ? FormatSerialDate(*serial, dt.time() == QTime(0, 0) ? TDateKind::Date
                                                                        : TDateKind::DateTime)
                   : std::nullopt;
        // Text that cannot be read as a date is kept as text with value 0. Such a cell never fails
        // the sheet.
        cell.Kind = shown ? TCellKind::Date : TCellKind::Text;
        cell.Text = shown ? *shown : text;
        cell.Value = shown ? serial.value_or(0) : 0;
        return true;
    }

    void endRow() {
        m_inRow = false;
        // m_lastRow advances before the empty-row test, so rows without visible cells still count
        // for the order check.
        m_lastRow = m_row.Index;
        // Trailing cells with empty text are dropped, and a row left with none is not passed to
        // the visitor.
        while (!m_row.Cells.isEmpty() && m_row.Cells.constLast().Text.isEmpty())
            m_row.Cells.removeLast();
        if (m_row.Cells.isEmpty())
            return;
        // A visitor returning false calls Stop, which ends the parse and makes Parse return
        // success.
        if (!m_visit(m_row))
            Stop();
    }

    // Held by reference. ReadRows keeps both alive for the whole parse, because they are locals of
    // the same call.
    const SheetContext& m_ctx;
    const TRowVisitor& m_visit;
    TWorkbookRow m_row;
    StringItemText m_item;
    std::string m_value;
    std::string m_type;
    // size_t so it compares directly with the size of XfKinds in number.
    size_t m_style = 0;
    int m_lastRow = -1;
    int m_lastColumn = -1;
    int m_column = 0;
    bool m_inData = false;
    bool m_inRow = false;
    bool m_rowNumbered = false;
    bool m_inCell = false;
    bool m_inValue = false;
    bool m_inInline = false;
};

class XlsxSource : public IWorkbookSource {
public:
    explicit XlsxSource(const TWorkbookLimits& limits) : m_limits(limits) {}

    // Reads in this order: the root relationships, the officeDocument target, the workbook, and
    // the workbook's relationships. Then it maps each sheet to its part and loads styles and
    // shared strings. Sheet parts are parsed only later, by ReadRows.
    bool Open(const QString& path, QString* error) {
        if (!m_package.Open(path, error))
            return false;
        m_package.SetParserCap(m_limits.XmlParserBytes);
        // An empty base makes the root relationships resolve against the package root.
        RelsHandler root("");
        if (!m_package.Parse("_rels/.rels", m_limits.OtherPartBytes, root, error))
            return false;
        std::string workbookPart;
        // Rels is ordered by Id, so when several officeDocument entries exist, the one with the
        // largest Id wins.
        for (const auto& [id, rel] : root.Rels)
            if (rel.Type == "officeDocument")
                workbookPart = rel.Target;
        if (workbookPart.empty()) {
            *error = WorkbookErrors::NotWorkbook();
            return false;
        }
        WorkbookHandler workbook;
        if (!m_package.Parse(workbookPart, m_limits.OtherPartBytes, workbook, error))
            return false;
        m_date1904 = workbook.Date1904;

        RelsHandler rels(folderOf(workbookPart));
        const std::string relsPart = relsPartOf(workbookPart);
        // The workbook's relationships part is optional. Without it, any sheet listed in the
        // workbook fails below as missing.
        if (m_package.Has(relsPart) &&
            !m_package.Parse(relsPart, m_limits.OtherPartBytes, rels, error))
            return false;
        // Every listed sheet must resolve to a relationship. Its part gets a title, so later
        // errors name the sheet.
        for (const SheetEntry& sheet : workbook.Sheets) {
            const auto it = rels.Rels.find(sheet.RelId);
            if (it == rels.Rels.end()) {
                *error = WorkbookErrors::Damaged(QStringLiteral("缺少工作表“%1”").arg(sheet.Name));
                return false;
            }
            m_sheetNames << sheet.Name;
            m_sheetParts.push_back(it->second.Target);
            m_package.SetTitle(it->second.Target, QStringLiteral("工作表“%1”").arg(sheet.Name));
        }
        // Styles and shared strings are loaded only when their parts exist. Without shared
        // strings, m_strings stays empty and any s cell fails as damaged.
        for (const auto& [id, rel] : rels.Rels) {
            if (rel.Type == "styles" && m_package.Has(rel.Target)) {
                StylesHandler styles;
                if (!m_package.Parse(rel.Target, m_limits.OtherPartBytes, styles, error))
                    return false;
                m_xfKinds = styles.Kinds();
            } else if (rel.Type == "sharedStrings" && m_package.Has(rel.Target)) {
                SharedStringsHandler strings(m_limits.StringMemoryBytes);
                // The shared strings part has its own byte cap on inflated data, and a separate
                // cap on the memory the strings take.
                if (!m_package.Parse(rel.Target, m_limits.StringPartBytes, strings, error))
                    return false;
                m_strings = std::move(strings.Strings);
                m_strings.Squeeze();
            }
        }
        return true;
    }

    QStringList SheetNames() const override { return m_sheetNames; }

    bool ReadRows(int sheet, const TRowVisitor& visit, QString* error) override {
        // A negative or too-large index reports NoSuchSheet before any part is read.
        if (sheet < 0 || size_t(sheet) >= m_sheetParts.size()) {
            *error = WorkbookErrors::NoSuchSheet();
            return false;
        }
        // Each call builds a fresh handler and parses the sheet part from its start, so repeated
        // calls walk the same rows again.
        const SheetContext context{&m_strings, &m_xfKinds, m_date1904};
        SheetHandler handler(context, visit);
        return m_package.Parse(m_sheetParts[size_t(sheet)], m_limits.SheetPartBytes, handler,
                               error);
    }

private:
    TWorkbookLimits m_limits;
    Package m_package;
    QStringList m_sheetNames;
    std::vector<std::string> m_sheetParts;
    TSharedStrings m_strings;
    std::vector<TDateKind> m_xfKinds;
    bool m_date1904 = false;
};

} // namespace

// Returns null with *error set when opening fails; otherwise the source is fully loaded apart from
// the rows of its sheets.
std::unique_ptr<IWorkbookSource> OpenXlsxSource(const QString& path, const TWorkbookLimits& limits,
                                                QString* error) {
    auto source = std::make_unique<XlsxSource>(limits);
    if (!source->Open(path, error))
        return nullptr;
    return source;
}
