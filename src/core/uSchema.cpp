#include "uSchema.h"

#include "uDatabase.h"

#include <QSet>

namespace schema {

namespace {

std::vector<ColumnDef> customerColumns() {
    std::vector<ColumnDef> cols = {
        {"ID", "integer PRIMARY KEY"},
        {"TypeId", "integer"},
        {"Name", "NVARCHAR(20)"},
        {"Appellation", "NVARCHAR(40)"},
        {"MobileNumber", "VARCHAR(24)"},
        {"Sex", "VARCHAR(1)"},
        {"Birthday", "DateTime"},
        {"Fax", "VARCHAR(24)"},
        {"Telephone", "VARCHAR(24)"},
        {"Email", "text"},
        {"QQ", "VARCHAR(40)"},
        {"Company", "ntext"},
        {"PostCode", "VARCHAR(10)"},
        {"Address", "ntext"},
        {"Memo", "ntext"},
        {"CreateTime", "DateTime"},
        {"ModifyTime", "DateTime"},
        {"UserId", "integer"},
    };
    for (int i = 1; i <= 10; ++i)
        cols.push_back({QStringLiteral("CustomField%1").arg(i), "ntext"});
    for (int i = 11; i <= 20; ++i)
        cols.push_back({QStringLiteral("CustomField%1").arg(i), "datetime"});
    return cols;
}

std::vector<TableDef> makePermanent() {
    return {
        {"SysUserInfo",
         {{"ID", "integer PRIMARY KEY"},
          {"UserName", "VARCHAR(40)"},
          {"UserPass", "VARCHAR(80)"},
          {"SavePass", "VARCHAR(1)"},
          {"LoginTime", "DateTime"}}},
        {"CustomerTypeInfo",
         {{"ID", "integer PRIMARY KEY"},
          {"UserId", "integer"},
          {"Title", "VARCHAR(80)"},
          {"LeftNode", "integer"},
          {"RightNode", "integer"},
          {"Level", "integer"},
          {"NodeType", "SmallInt"},
          {"IsDisplay", "VARCHAR(1) DEFAULT '1'"}}},
        {"CustomerInfo", customerColumns()},
        {"FieldDefines",
         {{"ID", "integer PRIMARY KEY"},
          {"UserId", "integer"},
          {"TableName", "VARCHAR(40)"},
          {"FieldName", "VARCHAR(40)"},
          {"CustomName", "VARCHAR(80)"},
          {"Title", "VARCHAR(80)"},
          {"IsDisplay", "VARCHAR(1)"},
          {"IsUsed", "VARCHAR(1)"},
          {"IsCustom", "VARCHAR(1)"},
          {"IsDate", "VARCHAR(1)"},
          {"IsAutoRemind", "VARCHAR(1)"},
          {"ExcelColumn", "NVARCHAR(40)"},
          {"StdExcelColumn", "NVARCHAR(40)"},
          {"StdTextColumn", "NVARCHAR(40)"},
          {"AutoRemindInsertAppellation", "VARCHAR(1)"},
          {"AutoRemindSendSmsTime", "DateTime"},
          {"AutoRemindSmsNote", "ntext"},
          {"AutoRemindReadDate", "text"},
          {"AutoRemindProductIndex", "integer DEFAULT(-1)"}}},
        {"SmsRecords",
         {{"ID", "integer PRIMARY KEY"},
          {"UserId", "integer"},
          {"SendType", "varchar(1)"},
          {"TimerTime", "datetime"},
          {"SendTime", "datetime"},
          {"TotalCount", "integer"},
          {"SendCount", "integer"},
          {"SmsNote", "ntext"},
          {"InvestReplys", "ntext"}}},
        {"SmsRecordDetails",
         {{"ID", "integer PRIMARY KEY"},
          {"RecordId", "integer"},
          {"SendTime", "datetime"},
          {"Success", "integer"},
          {"SmsCount", "integer"},
          {"MobileNumber", "VARCHAR(24)"},
          {"SmsNote", "ntext"}}},
        {"SystemParams", {{"ParamName", "VARCHAR(80) PRIMARY KEY"}, {"ParamValue", "ntext"}}},
        {"MobileTypes", {{"ID", "integer PRIMARY KEY"}, {"Name", "NVARCHAR(40)"}}},
        {"MobileNetCodes",
         {{"ID", "integer PRIMARY KEY"}, {"NetCode", "NVARCHAR(10)"}, {"TypeId", "integer"}}},
        {"SmsTypes", {{"ID", "integer PRIMARY KEY"}, {"Name", "NVARCHAR(40)"}}},
        {"SmsNotes", {{"ID", "integer PRIMARY KEY"}, {"TypeId", "integer"}, {"SmsNote", "ntext"}}},
        // The journal of sends: one row per gateway request of a send, so that
        // a send cut off anywhere can tell what went out.
        {"SmsSendBatches",
         {{"ID", "integer PRIMARY KEY"},
          {"RecordId", "integer"},
          {"BatchNo", "integer"},
          {"FirstDetailId", "integer"},
          {"LastDetailId", "integer"},
          {"SmsCount", "integer"},
          {"State", "varchar(10)"},
          {"SendTime", "datetime"},
          {"Closed", "varchar(1)"},
          // The seat (application folder) that made the send: only it can
          // tell that the send was cut off rather than still under way.
          {"Seat", "varchar(40)"}}},
        // Numbers that refused further messages. A removed number keeps its
        // row, so that reading its old refusal again does not list it anew.
        {"OptOutList",
         {{"ID", "integer PRIMARY KEY"},
          {"UserId", "integer"},
          {"Number", "VARCHAR(24)"},
          {"Source", "varchar(10)"},
          {"Note", "ntext"},
          {"AddTime", "datetime"},
          {"Removed", "varchar(1) DEFAULT('0')"},
          {"RemoveNote", "ntext"},
          {"RemoveTime", "datetime"}}},
    };
}

std::vector<TableDef> makeTemporary() {
    return {
        {"tmpQueryReport",
         {{"ID", "integer PRIMARY KEY"},
          {"SumDate", "datetime"},
          {"TotalCount", "integer"},
          {"SendCount", "integer"},
          {"FailCount", "integer"},
          {"UnknownCount", "integer"}},
         true},
        {"tmpQueryReply",
         {{"ID", "integer PRIMARY KEY"},
          {"Checked", "varchar(1) DEFAULT('0')"},
          {"FromNumber", "varchar(40)"},
          {"ToNumber", "varchar(40)"},
          {"ToTime", "datetime"},
          {"Note", "text"},
          {"OptOut", "varchar(10) DEFAULT('')"}},
         true},
    };
}

std::vector<TableDef>& registered() {
    static std::vector<TableDef> tables;
    return tables;
}

struct IndexDef {
    QString name;
    QString statement;
};

// Older files lack these; an upgrade adds them to existing tables.
const IndexDef kLookupIndexes[] = {
    // The records page reads the details of one send and the name of a
    // recipient among this user's customers through these.
    {QStringLiteral("Idx_SmsRecordDetails_RecordId"),
     QStringLiteral("CREATE INDEX IF NOT EXISTS [Idx_SmsRecordDetails_RecordId] "
                    "ON [SmsRecordDetails] ([RecordId])")},
    // Number first: led by UserId it would draw the customer grid's
    // per-user queries away from their faster plan.
    {QStringLiteral("Idx_CustomerInfo_MobileUser"),
     QStringLiteral("CREATE INDEX IF NOT EXISTS [Idx_CustomerInfo_MobileUser] "
                    "ON [CustomerInfo] ([MobileNumber], [UserId])")},
    // The journal of a send is read and written by its record: every batch's
    // update, and the status of each row the number search shows.
    {QStringLiteral("Idx_SmsSendBatches_RecordId"),
     QStringLiteral("CREATE INDEX IF NOT EXISTS [Idx_SmsSendBatches_RecordId] "
                    "ON [SmsSendBatches] ([RecordId])")},
    // The sends not yet told to the operator, looked for at every login: only
    // the open rows, so the lookup does not grow with the history.
    {QStringLiteral("Idx_SmsSendBatches_Open"),
     QStringLiteral("CREATE INDEX IF NOT EXISTS [Idx_SmsSendBatches_Open] "
                    "ON [SmsSendBatches] ([RecordId]) WHERE [Closed]='0'")},
    // One row per number of a user: adding it again updates that row.
    {QStringLiteral("Idx_OptOutList_UserNumber"),
     QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS [Idx_OptOutList_UserNumber] "
                    "ON [OptOutList] ([UserId], [Number])")},
};

// Columns that came with a later layout, as Table.Column.
const QSet<QString> kAddedColumns = {QStringLiteral("SmsSendBatches.Seat")};

const QString kIndexStatement = QStringLiteral(
    "CREATE UNIQUE INDEX [Idx_Title] ON [FieldDefines] ([UserId], [TableName], [Title])");

struct NetCode {
    int TypeId;
    const char* NetCode;
};

// Reference rows of a new database; the keys follow this order.
constexpr NetCode kNetCodes[] = {
    {1, "134"}, {1, "135"}, {1, "136"}, {1, "137"}, {1, "138"}, {1, "139"}, {1, "150"},
    {1, "151"}, {1, "152"}, {1, "157"}, {1, "158"}, {1, "159"}, {1, "182"}, {1, "183"},
    {1, "184"}, {1, "187"}, {1, "188"}, {1, "147"}, {1, "178"}, {2, "130"}, {2, "131"},
    {2, "132"}, {2, "155"}, {2, "156"}, {2, "145"}, {2, "185"}, {2, "186"}, {2, "176"},
    {3, "133"}, {3, "153"}, {3, "180"}, {3, "181"}, {3, "189"}, {3, "177"}, {3, "173"},
};

bool writeDefaultRows(db::Database& database) {
    db::Statement param(
        database, QStringLiteral("insert into SystemParams (ParamName,ParamValue) values(?,?)"));
    for (const auto& [name, value] : DefaultSystemParams()) {
        param.reset();
        if (!param.bind(1, name).bind(2, value).exec())
            return false;
    }
    db::Statement type(database, QStringLiteral("insert into MobileTypes (Name) values(?)"));
    for (const char* name : {"移动", "联通", "电信"}) {
        type.reset();
        if (!type.bind(1, QString::fromUtf8(name)).exec())
            return false;
    }
    if (!database.exec(QStringLiteral("insert into SmsTypes (ID,Name) values(0,'已发送短语')")))
        return false;
    db::Statement code(database,
                       QStringLiteral("insert into MobileNetCodes (TypeId,NetCode) values(?,?)"));
    for (const NetCode& c : kNetCodes) {
        code.reset();
        if (!code.bind(1, c.TypeId).bind(2, QString::fromLatin1(c.NetCode)).exec())
            return false;
    }
    return true;
}

} // namespace

const std::vector<TableDef>& PermanentTables() {
    static const std::vector<TableDef> tables = makePermanent();
    return tables;
}

const std::vector<TableDef>& StartupTemporaryTables() {
    static const std::vector<TableDef> tables = makeTemporary();
    return tables;
}

QString CreateStatement(const TableDef& table, db::Engine engine) {
    QStringList defs;
    for (const ColumnDef& c : table.columns)
        defs << QLatin1Char('[') + c.name + QStringLiteral("] ") +
                    db::dialect::columnType(engine, c.type);
    return (table.temporary ? QStringLiteral("CREATE TEMPORARY TABLE [")
                            : QStringLiteral("CREATE TABLE [")) +
           table.name + QStringLiteral("] (") + defs.join(QLatin1Char(',')) + QLatin1Char(')');
}

const TableDef* FindTable(const QString& name) {
    for (const auto* list : {&PermanentTables(), &StartupTemporaryTables(),
                             const_cast<const std::vector<TableDef>*>(&registered())}) {
        for (const TableDef& t : *list)
            if (t.name.compare(name, Qt::CaseInsensitive) == 0)
                return &t;
    }
    return nullptr;
}

void RegisterTable(const TableDef& table) {
    if (!FindTable(table.name))
        registered().push_back(table);
}

QString KnownColumn(const QString& table, const QString& column) {
    const TableDef* t = FindTable(table);
    if (!t)
        return QString();
    for (const ColumnDef& c : t->columns)
        if (c.name.compare(column, Qt::CaseInsensitive) == 0)
            return c.name;
    return QString();
}

const std::vector<std::pair<QString, QString>>& DefaultSystemParams() {
    static const std::vector<std::pair<QString, QString>> params = {
        {"ServerIp", "127.0.0.1:8089"},
        {"HttpProtocol", "http://"},
        {"Func_BatchSendSMNormal", "msg/HttpBatchSendSM"},
        {"Func_BatchSendSMVar", "msg/HttpVarSM"},
        {"Func_QueryBalance", "msg/QueryBalanceNew"},
        {"Func_ChangePswd", "msg/ChangePswd"},
        {"Func_QueryReport", "msg/QueryReport"},
        {"Func_QueryReply", "msg/QueryMo"},
        {"AppTitle", "沐禾企信通"},
        {"CompanyPhone", "400-000-0000"},
        {"CompanyWebSite", "http://www.example.com"},
        {"AllExportFileName", "所有客户资料"},
        {"SmsOneWordCount", "70"},
        {"SmsMultiWordCount", "67"},
        {"SmsSendNumberCountNormal", "50000"},
        {"SmsSendNumberCountVar", "1000"},
    };
    return params;
}

bool CreateTables(db::Database& database, const std::function<void(const char*)>& onStep) {
    auto step = [&](const char* name) {
        if (onStep)
            onStep(name);
    };
    // Reads and writes alike under one lock: a current file costs a few
    // reads of pages the key check has just loaded.
    db::Transaction tx(database);
    if (!tx.ok())
        return false;
    // Seats starting together on a new server book would each create it.
    if (!db::serializeOn(database, db::LockSpace::Layout))
        return false;
    const int version = database.layoutVersion();
    bool read = false;
    const QStringList objects = database.schemaObjects(&read);
    if (!read)
        return false;
    const QSet<QString> existing(objects.begin(), objects.end()); // tables and indexes, lower case
    const db::Engine engine = database.engine();
    for (const TableDef& t : StartupTemporaryTables())
        if (!database.exec(CreateStatement(t, engine)))
            return false;
    // The server has the functions in the book itself.
    const bool server = engine == db::Engine::Server;

    // A file that lost a table or an index gets it back whatever it records.
    bool complete = version >= kLayoutVersion;
    for (const TableDef& t : PermanentTables())
        complete = complete && existing.contains(t.name.toLower());
    for (const IndexDef& index : kLookupIndexes)
        complete = complete && existing.contains(index.name.toLower());
    if (server)
        complete = complete && existing.contains(QStringLiteral("datecounts"));
    if (complete)
        return tx.commit();

    bool paramsCreated = false;
    for (const TableDef& t : PermanentTables()) {
        if (existing.contains(t.name.toLower())) {
            // Tables are otherwise left as they are; only a column a later
            // layout added to one of ours is put in.
            const QStringList have = database.columnsOf(t.name);
            for (const ColumnDef& c : t.columns) {
                if (!kAddedColumns.contains(t.name + QLatin1Char('.') + c.name) ||
                    have.contains(c.name, Qt::CaseInsensitive))
                    continue;
                if (!database.exec(
                        QStringLiteral("ALTER TABLE [%1] ADD COLUMN [%2] %3")
                            .arg(t.name, c.name, db::dialect::columnType(engine, c.type))))
                    return false;
            }
            continue;
        }
        if (!database.exec(CreateStatement(t, engine)))
            return false;
        if (t.name == QLatin1String("FieldDefines") && !database.exec(kIndexStatement))
            return false;
        if (t.name == QLatin1String("SystemParams"))
            paramsCreated = true;
    }
    for (const IndexDef& index : kLookupIndexes)
        if (!database.exec(index.statement))
            return false;
    // A file of a later layout keeps what it records. The version is only a
    // memo: a file that cannot take it (read-only) is checked again next time.
    if (server && !database.installServerFunctions())
        return false;
    if (version < kLayoutVersion)
        database.setLayoutVersion(kLayoutVersion);
    step("tables-created");
    if (paramsCreated) {
        if (!writeDefaultRows(database))
            return false;
        step("defaults-written");
    }
    return tx.commit();
}

} // namespace schema
