/*
 * Builds xlsx-shaped zip archives on disk from named parts. MinimalXlsx assembles the package,
 * workbook and sheet parts, plus optional shared-string and style parts, using Rel and RelsXml for
 * the relationship XML. WriteZip then writes that list to a file. Tests may edit the list before
 * writing, so a part can be dropped or swapped for broken bytes.
 */
#pragma once
// Hand-zipped workbook packages for the reader tests: each part's XML is
// written as given, so that a test shows exactly the quirk it is about.

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

#include <zip.h>

using Parts = std::vector<std::pair<QByteArray, QByteArray>>; // part name, bytes

// Truncates any existing file at path. Each source points at the caller's bytes without copying or
// freeing them, and libzip reads them only when zip_close writes the archive, so parts must
// outlive this call. A repeated name replaces the earlier entry, and ZIP_CM_STORE keeps a part's
// bytes literally in the file.
inline bool WriteZip(const QString& path, const Parts& parts, zip_int32_t method = ZIP_CM_DEFLATE) {
    int err = 0;
    zip_t* z = zip_open(path.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z)
        return false;
    for (const auto& [name, bytes] : parts) {
        zip_source_t* src = zip_source_buffer(z, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        const zip_int64_t i = src ? zip_file_add(z, name.constData(), src, ZIP_FL_OVERWRITE) : -1;
        if (i < 0 || zip_set_file_compression(z, zip_uint64_t(i), method, 0) != 0) {
            zip_source_free(src);
            // Abandons the archive, so a failure leaves no new file behind.
            zip_discard(z);
            return false;
        }
    }
    return zip_close(z) == 0;
}

inline QByteArray RelsXml(const QByteArray& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
           "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
           body + "</Relationships>";
}

inline QByteArray Rel(const QByteArray& id, const QByteArray& type, const QByteArray& target) {
    return "<Relationship Id=\"" + id +
           "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" + type +
           "\" Target=\"" + target + "\"/>";
}

// One sheet "Sheet1" holding sheetData; optional shared strings and styles.
inline Parts MinimalXlsx(const QByteArray& sheetData, const QByteArray& sharedStrings = {},
                         const QByteArray& styles = {}, const QByteArray& workbookPr = {}) {
    // rId1 of the workbook's relationships points at the one sheet; targets here are relative to
    // xl/.
    QByteArray rels = Rel("rId1", "worksheet", "worksheets/sheet1.xml");
    Parts parts = {
        {"_rels/.rels", RelsXml(Rel("rId1", "officeDocument", "xl/workbook.xml"))},
        {"xl/workbook.xml",
         "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">" +
             workbookPr +
             "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/worksheets/sheet1.xml",
         "<worksheet "
         "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" +
             sheetData + "</sheetData></worksheet>"},
    };
    if (!sharedStrings.isEmpty()) {
        rels += Rel("rId2", "sharedStrings", "sharedStrings.xml");
        parts.push_back({"xl/sharedStrings.xml", "<sst>" + sharedStrings + "</sst>"});
    }
    if (!styles.isEmpty()) {
        rels += Rel("rId3", "styles", "styles.xml");
        parts.push_back({"xl/styles.xml", "<styleSheet>" + styles + "</styleSheet>"});
    }
    // Added last so that it lists the shared-strings and styles parts whenever they were given.
    parts.push_back({"xl/_rels/workbook.xml.rels", RelsXml(rels)});
    return parts;
}
