// What the operator reads when a file cannot be read or written: our own
// Chinese reasons, never the words of libzip, expat, libxlsxwriter or the
// system, which go to the log instead.

#include "WorkbookFixtures.h"
#include "files/uTableWriter.h"
#include "files/uVelkTextReader.h"
#include "files/uWorkbookReader.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The program's warnings while it lives.
class LogCapture {
public:
    // Clears what an earlier capture left, since the list is static: the handler is a captureless
    // lambda that Qt takes as a plain function pointer, so it cannot reach this object. The
    // previous handler is not called while a capture lives, so captured messages do not reach the
    // console.
    LogCapture() {
        s_lines.clear();
        m_previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& text) { s_lines << text; });
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    QString Text() const { return s_lines.join('\n'); }

private:
    static inline QStringList s_lines;
    QtMessageHandler m_previous;
};

// Opens path and reads every sheet; the first error.
QString workbookError(const QString& path) {
    // An empty result means the file opened and every sheet was read to its end; the row callback
    // returns true so that each sheet is read whole.
    TWorkbookReader reader;
    if (!reader.Open(path))
        return reader.Error();
    for (int s = 0; s < reader.SheetNames().size(); ++s)
        if (!reader.ReadRows(s, [](const TWorkbookRow&) { return true; }))
            return reader.Error();
    return QString();
}

QString textError(const QString& path) {
    TVelkTextReader reader(path);
    QString line;
    if (!reader.Open())
        return reader.Error();
    // Reads until the reader stops; Error stays empty when it stopped at the end of the file
    // rather than on a failure.
    while (reader.ReadLine(line)) {
    }
    return reader.Error();
}

// The value appears exactly once in the sheet XML, which checksumWrong relies on when it edits the
// raw archive.
const QByteArray kOneCell = "<row r=\"1\"><c r=\"A1\"><v>12345</v></c></row>";

// Takes the parts by value, so the caller's list is left as it was; replaced below does the same.
Parts without(Parts parts, const QByteArray& name) {
    std::erase_if(parts, [&](const auto& part) { return part.first == name; });
    return parts;
}

Parts replaced(Parts parts, const QByteArray& name, const QByteArray& bytes) {
    for (auto& part : parts)
        if (part.first == name)
            part.second = bytes;
    return parts;
}

TEST(FileErrorTexts, ChineseReasonsWithTheLibraryWordsInTheLog) {
    QTemporaryDir dir;
    int made = 0;
    // made numbers both kinds of file, so every call gets a name no earlier call used.
    const auto zipped = [&](const Parts& parts, zip_int32_t method = ZIP_CM_DEFLATE) {
        const QString path = dir.filePath(QStringLiteral("book%1.xlsx").arg(++made));
        EXPECT_TRUE(WriteZip(path, parts, method));
        return path;
    };
    const auto file = [&](const QByteArray& bytes) {
        const QString path = dir.filePath(QStringLiteral("file%1.xlsx").arg(++made));
        EXPECT_TRUE(writeFile(path, bytes));
        return path;
    };
    // A stored sheet whose bytes no longer match their checksum, the XML
    // still well formed.
    const auto checksumWrong = [&] {
        // Stored, not deflated, so the value lies in the archive as plain bytes. Swapping one
        // digit for another keeps the length and the XML intact but not the CRC that libzip
        // checks.
        QByteArray bytes = readFile(zipped(MinimalXlsx(kOneCell), ZIP_CM_STORE));
        EXPECT_EQ(bytes.count("12345"), 1);
        return file(bytes.replace("12345", "12346"));
    };
    const QString whole = zipped(MinimalXlsx(kOneCell));
    const QString missing = dir.filePath("missing.xlsx");
    const QString folder = dir.filePath("folder.xlsx");
    // A directory under a .xlsx name, used both as a workbook to read and as a target to export
    // over.
    ASSERT_TRUE(QDir().mkpath(folder));

    // Returns the writer's error whether AddTable or Finish failed. With dropFolderFirst, the
    // target's folder is removed between the two, so the failure comes only when the workbook is
    // closed.
    const auto writeError = [&](const QString& target, bool dropFolderFirst) {
        auto writer = CreateTableWriter(target, TTableFileKind::Workbook);
        if (writer->AddTable("s", {"t"}, ListRowSource({{"v"}}))) {
            if (dropFolderFirst)
                QDir(QFileInfo(target).absolutePath()).removeRecursively();
            writer->Finish();
        }
        return writer->Error();
    };
    const QString vanishing = dir.filePath("vanishing");
    // Must exist at the start so the last export gets past AddTable; writeError removes it before
    // Finish.
    ASSERT_TRUE(QDir().mkpath(vanishing));

    struct Case {
        const char* name;
        std::function<QString()> error;
        QString shown;
        QString logged; // the library's or the system's own words
    } cases[] = {
        {"not a zip archive", [&] { return workbookError(file("PK\x03\x04garbage")); },
         "文件已损坏或不完整（压缩包不完整）", "Not a zip archive"},
        {"zip cut in half",
         [&] {
             // Cutting the file in half loses the zip's central directory, which sits at its end,
             // so libzip refuses the file as no archive at all.
             const QByteArray bytes = readFile(whole);
             return workbookError(file(bytes.left(bytes.size() / 2)));
         },
         "文件已损坏或不完整（压缩包不完整）", "Not a zip archive"},
        {"damaged XML in a sheet",
         [&] { return workbookError(zipped(MinimalXlsx(kOneCell + "<row <"))); },
         "文件已损坏或不完整（工作表“Sheet1”的内容格式有误）", "not well-formed"},
        {"damaged XML in the workbook",
         [&] {
             // Leaves the workbook XML unclosed, so expat reaches the end of the input with no
             // complete element.
             return workbookError(
                 zipped(replaced(MinimalXlsx(kOneCell), "xl/workbook.xml", "<workbook><sheets>")));
         },
         "文件已损坏或不完整（工作簿的内容格式有误）", "no element found"},
        {"missing sheet part",
         [&] {
             return workbookError(
                 zipped(without(MinimalXlsx(kOneCell), "xl/worksheets/sheet1.xml")));
         },
         "文件已损坏或不完整（缺少工作表“Sheet1”）", "xl/worksheets/sheet1.xml: no such part"},
        {"missing workbook part",
         [&] { return workbookError(zipped(without(MinimalXlsx(kOneCell), "xl/workbook.xml"))); },
         "文件已损坏或不完整（缺少工作簿）", "xl/workbook.xml: no such part"},
        {"checksum wrong", [&] { return workbookError(checksumWrong()); },
         "文件已损坏或不完整（工作表“Sheet1”：压缩数据校验失败）", "CRC error"},
        {"workbook that does not exist", [&] { return workbookError(missing); },
         "无法打开文件（文件或文件夹不存在）", "No such file or directory"},
        {"workbook that is a folder", [&] { return workbookError(folder); },
         "无法打开文件（这是一个文件夹，不是文件）", "folder.xlsx"},
        // Reading /proc/self/mem at offset 0 fails with EIO.
        {"workbook that cannot be read", [&] { return workbookError("/proc/self/mem"); },
         "读取文件失败（读写磁盘出错）", "/proc/self/mem"},
        {"text file that does not exist", [&] { return textError(missing); },
         "无法打开文件（文件或文件夹不存在）", "No such file or directory"},
        {"text file that cannot be read", [&] { return textError("/proc/self/mem"); },
         "读取文件失败（读写磁盘出错）", "/proc/self/mem"},
        {"export into a missing folder",
         [&] { return writeError(dir.filePath("no/such/x.xlsx"), false); },
         "无法创建文件：文件或文件夹不存在", "No such file or directory"},
        {"export over a folder", [&] { return writeError(folder, false); },
         "无法创建文件：这是一个文件夹，不是文件", "Is a directory"},
        {"export whose folder vanished before the workbook was closed",
         [&] { return writeError(vanishing + "/x.xlsx", true); }, "保存工作簿失败：无法创建文件",
         "Error creating output xlsx file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh capture for each case, made before the call, so the log holds only that case's
        // messages. logged is matched as a substring, and for some cases it is just the path.
        const LogCapture log;
        EXPECT_EQ(c.error(), c.shown);
        EXPECT_TRUE(log.Text().contains(c.logged)) << log.Text().toStdString();
    }
    // The same workbook whole reads without a word.
    const LogCapture log;
    EXPECT_EQ(workbookError(whole), "");
    EXPECT_EQ(log.Text(), "");
}

} // namespace
