#include "server/SqliteStorage.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace server
{

namespace
{

// Statement::user() reads these columns by position, so the order here and the indexes there must
// change together.
constexpr const char *kUserColumns =
    "id, device_id, type, user_name, phone, email, status, create_time, control, password_hash";

// Schema steps; step i brings the database from version i to version i + 1.
constexpr const char *kMigrations[] = {
    R"sql(
CREATE TABLE users (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    user_name TEXT UNIQUE,
    email TEXT NOT NULL UNIQUE,
    phone TEXT UNIQUE,
    password_hash TEXT NOT NULL,
    device_id TEXT NOT NULL DEFAULT '',
    type INTEGER NOT NULL DEFAULT 0,
    status INTEGER NOT NULL DEFAULT 0,
    control INTEGER NOT NULL DEFAULT 0,
    create_time TEXT NOT NULL
);
CREATE TABLE tokens (
    digest TEXT PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    expires_at INTEGER NOT NULL
);
CREATE INDEX tokens_expires_at ON tokens(expires_at);
CREATE TABLE configs (
    user_id INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
    body TEXT NOT NULL,
    update_time TEXT NOT NULL
);
CREATE TABLE banners (
    position INTEGER PRIMARY KEY,
    address TEXT NOT NULL
);
)sql",
    // E-mail addresses are compared without case (ASCII), and two accounts may not differ only in it.
    R"sql(
CREATE UNIQUE INDEX users_email_nocase ON users(email COLLATE NOCASE);
)sql",
    // An e-mail may equal no other account's user name or phone either, whatever the case: indexes for
    // those comparisons (refuseCollidingIdentifiers checks what older versions let in).
    R"sql(
CREATE INDEX users_user_name_nocase ON users(user_name COLLATE NOCASE);
CREATE INDEX users_phone_nocase ON users(phone COLLATE NOCASE);
)sql",
};

// What a step to version 3 looks for: pairs of accounts whose identifiers would answer the same sign-in.
struct Collision {
    // The query must return the two account ids in the order of the labels: first names the
    // identifier held by account a, second the one held by account b.
    const char *sql;
    const char *first;
    const char *second;
};
// Two equal e-mails need no query, since the unique index of the step before rules them out. The
// phone and user name pair is compared with case because neither side is an e-mail.
constexpr Collision kCollisions[] = {
    {"SELECT a.id, b.id FROM users a JOIN users b ON b.user_name = a.email COLLATE NOCASE AND b.id <> a.id",
     "e-mail", "user name"},
    {"SELECT a.id, b.id FROM users a JOIN users b ON b.phone = a.email COLLATE NOCASE AND b.id <> a.id",
     "e-mail", "phone"},
    {"SELECT a.id, b.id FROM users a JOIN users b ON b.phone = a.user_name AND b.id <> a.id", "user name",
     "phone"},
};
// Bounds the length of the error message; collisions beyond it are only counted.
constexpr std::size_t kMaxReportedCollisions = 20;
// Adding a schema step without raising kSchemaVersion, or the reverse, stops the build.
static_assert(std::size(kMigrations) == kSchemaVersion);

} // namespace

// A prepared statement with positional binding; reset when it goes out of scope.
class SqliteStorage::Statement
{
public:
    // When preparing fails, SQLite leaves m_stmt null, so throwing from here leaks nothing
    // although the destructor will not run.
    Statement(sqlite3 *db, const char *sql) : m_db(db)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
            fail();
    }
    // Must happen before the connection is closed: sqlite3_close refuses with SQLITE_BUSY while a
    // statement is still open.
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    // Positions count from 1. SQLITE_TRANSIENT makes SQLite copy the text at once, so a temporary
    // may be passed.
    Statement &bind(int index, const std::string &text)
    {
        check(sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
        return *this;
    }
    // Empty text is stored as NULL so that several users may leave an optional unique field empty.
    Statement &bindOptional(int index, const std::string &text)
    {
        if (text.empty())
            check(sqlite3_bind_null(m_stmt, index));
        else
            bind(index, text);
        return *this;
    }
    Statement &bind(int index, std::int64_t value)
    {
        check(sqlite3_bind_int64(m_stmt, index, value));
        return *this;
    }
    // True while a row is available.
    bool step()
    {
        // A lock that outlasts the busy timeout is neither a row nor the end, so it throws like
        // other errors instead of looking like an empty result.
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        fail();
    }
    // Runs a statement that returns no rows; false on a unique-constraint violation.
    bool run()
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_DONE)
            return true;
        // The extended code tells a duplicate in a unique column from other constraint failures; a
        // foreign key without its user, for instance, throws.
        if (sqlite3_extended_errcode(m_db) == SQLITE_CONSTRAINT_UNIQUE)
            return false;
        fail();
    }
    std::string text(int column) const
    {
        // NULL reads back as an empty string, the counterpart of bindOptional. The bytes are
        // copied because SQLite's pointer is valid only until the statement moves on or is
        // finalized.
        const auto *p = sqlite3_column_text(m_stmt, column);
        return p ? std::string(reinterpret_cast<const char *>(p),
                               static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column)))
                 : std::string();
    }
    std::int64_t integer(int column) const { return sqlite3_column_int64(m_stmt, column); }

    // Needs a current row, so call it only after step() returned true, on a query that selects
    // kUserColumns.
    UserRecord user() const
    {
        UserRecord u;
        u.id = integer(0);
        u.deviceId = text(1);
        u.type = static_cast<int>(integer(2));
        u.userName = text(3);
        u.phone = text(4);
        u.email = text(5);
        u.status = static_cast<int>(integer(6));
        u.createTime = text(7);
        u.control = static_cast<int>(integer(8));
        u.passwordHash = text(9);
        return u;
    }

private:
    void check(int rc)
    {
        if (rc != SQLITE_OK)
            fail();
    }
    // Being noreturn lets step() and run() end with this call. The message is the connection's
    // latest error, so it must be read before another SQLite call replaces it.
    [[noreturn]] void fail() { throw StorageError(std::string("sqlite: ") + sqlite3_errmsg(m_db)); }

    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
};

namespace
{

// The file holds password hashes and token digests: it must be the service's own regular file, readable by
// it alone, never reached through a link. A file copied in with looser permissions is tightened.
void secureFile(const std::string &path, bool create)
{
    // O_NONBLOCK: a FIFO put in the file's place must not hang the start.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (create ? O_CREAT : 0),
                          0600);
    if (fd < 0) {
        // Saved first, because building the messages below may change errno.
        const int error = errno;
        // The -wal and -shm files are often absent, which is fine; only the database file itself
        // is created here.
        if (error == ENOENT && !create)
            return;
        if (error == ELOOP)
            throw StorageError("sqlite: " + path + " is a symbolic link; give the file itself");
        throw StorageError("sqlite: cannot open " + path + ": " + std::strerror(error));
    }
    struct stat info {
    };
    // Collected rather than thrown on the spot, so that the descriptor is closed on one path for
    // every outcome.
    std::string problem;
    // The checks use the open descriptor, not the path, so they concern the very file that was
    // opened. The mask 07177 covers every permission bit except the owner's read and write: 0644
    // leaves 0044 and is tightened to 0600, while 0600 leaves 0 and is not touched.
    if (::fstat(fd, &info) != 0)
        problem = std::string("cannot examine it: ") + std::strerror(errno);
    else if (!S_ISREG(info.st_mode))
        problem = "it is not a regular file";
    else if (info.st_uid != ::geteuid())
        problem = "it belongs to another user";
    else if ((info.st_mode & 07177) != 0 && ::fchmod(fd, 0600) != 0)
        problem = std::string("cannot make it readable by its owner only: ") + std::strerror(errno);
    ::close(fd);
    if (!problem.empty())
        throw StorageError("sqlite: refusing " + path + ": " + problem);
}

} // namespace

SqliteStorage::SqliteStorage(const std::string &path, std::size_t counterKeys)
    : m_addressCounters(counterKeys, RateLimiter::WhenFull::EvictOldest),
      m_accountCounters(counterKeys, RateLimiter::WhenFull::KeepOpenWindows)
{
    // SQLite gives the -wal and -shm files it creates the database file's permissions; ones left by an
    // earlier run or copied in are checked like the database itself.
    if (path != ":memory:" && path.rfind("file:", 0) != 0) {
        // These checks must come before SQLite opens the file: closing a descriptor drops the
        // POSIX locks the process holds on that file.
        secureFile(path, true);
        secureFile(path + "-wal", false);
        secureFile(path + "-shm", false);
    }
    // NOMUTEX turns off SQLite's own locking of the connection, so m_mutex is what keeps two
    // threads from using it at once.
    const int rc = sqlite3_open_v2(
        path.c_str(), &m_db,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails. Its message must be copied
        // before the handle is closed, and the handle must be closed here because the destructor
        // does not run after a throwing constructor.
        const std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        throw StorageError("sqlite: cannot open " + path + ": " + message);
    }
    try {
        sqlite3_busy_timeout(m_db, 5000);
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA synchronous=FULL");
        // The setting belongs to the connection and has no effect inside a transaction, so it must
        // precede migrate(). Without it the REFERENCES and ON DELETE CASCADE clauses may do
        // nothing.
        exec("PRAGMA foreign_keys=ON");
        migrate();
    } catch (...) {
        sqlite3_close(m_db);
        throw;
    }
}

SqliteStorage::~SqliteStorage()
{
    sqlite3_close(m_db);
}

void SqliteStorage::exec(const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "unknown error";
        // The text was allocated by SQLite and must be released by it, after the copy above.
        sqlite3_free(error);
        throw StorageError("sqlite: " + message);
    }
}

void SqliteStorage::migrate()
{
    // Takes the write lock before the version is read, so two processes starting together cannot
    // both run the same steps: the second waits, then reads the updated version. All steps share
    // this transaction, so a failure in any of them undoes them all.
    exec("BEGIN IMMEDIATE");
    try {
        exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
        std::int64_t version = 0;
        {
            // The inner scope finalizes the query before the schema changes. A new database has no
            // row yet, so 0 is inserted and every step runs.
            Statement s(m_db, "SELECT version FROM schema_version");
            if (s.step())
                version = s.integer(0);
            else
                Statement(m_db, "INSERT INTO schema_version (version) VALUES (0)").run();
        }
        if (version > kSchemaVersion)
            throw StorageError("database schema version " + std::to_string(version) +
                               " is newer than this program (" + std::to_string(kSchemaVersion) + ")");
        // A database at version 1 runs kMigrations[1] and kMigrations[2] and ends at 3; one
        // already at 3 runs none.
        for (auto v = version; v < kSchemaVersion; ++v) {
            exec(kMigrations[v]);
            // Index 2 is the step to version 3. The check follows it so that its queries can use
            // the indexes just created.
            if (v == 2)
                refuseCollidingIdentifiers();
        }
        Statement(m_db, "UPDATE schema_version SET version = ?").bind(1, std::int64_t{kSchemaVersion}).run();
        exec("COMMIT");
    } catch (...) {
        // Calls SQLite directly instead of exec(), so that a failing rollback cannot throw and
        // hide the first error.
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// Must run inside migrate()'s transaction: the throw makes the caller roll back, which is what
// lets the message say the database is unchanged.
void SqliteStorage::refuseCollidingIdentifiers()
{
    std::string report;
    std::size_t found = 0;
    for (const auto &collision : kCollisions) {
        Statement s(m_db, collision.sql);
        while (s.step()) {
            // Every pair is counted but only the first 20 are listed: 23 pairs give 20 lines and
            // "and 3 more".
            if (++found <= kMaxReportedCollisions)
                report += "\n  account " + std::to_string(s.integer(0)) + "'s " + collision.first +
                          " equals account " + std::to_string(s.integer(1)) + "'s " + collision.second;
        }
    }
    if (found == 0)
        return;
    if (found > kMaxReportedCollisions)
        report += "\n  and " + std::to_string(found - kMaxReportedCollisions) + " more";
    throw StorageError("the database holds accounts that one sign-in name would both match; change or clear"
                       " one identifier of each pair (the database is left as it was):" +
                       report);
}

// If the login matches several rows, the CASE ranks a user name match 0, an e-mail match 1 and a
// phone match 2, and LIMIT keeps the lowest. setControl repeats this ranking, so change both
// together.
std::optional<UserRecord> SqliteStorage::findUserByLogin(const std::string &login)
{
    std::lock_guard lock(m_mutex);
    Statement s(m_db,
                (std::string("SELECT ") + kUserColumns +
                 " FROM users WHERE user_name = ?1 OR email = ?1 COLLATE NOCASE OR phone = ?1"
                 " ORDER BY CASE WHEN user_name = ?1 THEN 0 WHEN email = ?1 COLLATE NOCASE THEN 1 ELSE 2"
                 " END LIMIT 1")
                    .c_str());
    s.bind(1, login);
    if (!s.step())
        return std::nullopt;
    return s.user();
}

std::optional<UserRecord> SqliteStorage::findUserById(std::int64_t id)
{
    std::lock_guard lock(m_mutex);
    Statement s(m_db, (std::string("SELECT ") + kUserColumns + " FROM users WHERE id = ?").c_str());
    s.bind(1, id);
    if (!s.step())
        return std::nullopt;
    return s.user();
}

// The caller must hold m_mutex; std::mutex is not recursive, so locking again here would be an
// error. The order of the checks decides which identifier is reported when several clash.
IdentifierClash SqliteStorage::clashLocked(const NewUser &user)
{
    const auto held = [&](const char *sql, const std::string &value) {
        // An identifier left empty is stored as NULL and can clash with nothing.
        if (value.empty())
            return false;
        Statement s(m_db, sql);
        s.bind(1, value);
        return s.step();
    };
    if (held("SELECT 1 FROM users WHERE user_name = ?1 OR phone = ?1 OR email = ?1 COLLATE NOCASE LIMIT 1",
             user.userName))
        return IdentifierClash::UserName;
    // Here the new value is itself an e-mail, so all three comparisons ignore case; the other two
    // queries do so only against the email column.
    if (held("SELECT 1 FROM users WHERE email = ?1 COLLATE NOCASE OR user_name = ?1 COLLATE NOCASE"
             " OR phone = ?1 COLLATE NOCASE LIMIT 1",
             user.email))
        return IdentifierClash::Email;
    if (held("SELECT 1 FROM users WHERE phone = ?1 OR user_name = ?1 OR email = ?1 COLLATE NOCASE LIMIT 1",
             user.phone))
        return IdentifierClash::Phone;
    return IdentifierClash::None;
}

IdentifierClash SqliteStorage::findClash(const NewUser &user)
{
    std::lock_guard lock(m_mutex);
    return clashLocked(user);
}

std::optional<std::int64_t> SqliteStorage::createUser(const NewUser &user)
{
    // One connection behind the mutex: nothing can come between the check and the insert.
    std::lock_guard lock(m_mutex);
    if (clashLocked(user) != IdentifierClash::None)
        return std::nullopt;
    Statement s(m_db, "INSERT INTO users (user_name, email, phone, password_hash, control, create_time)"
                      " VALUES (?, ?, ?, ?, ?, ?)");
    s.bindOptional(1, user.userName)
        .bind(2, user.email)
        .bindOptional(3, user.phone)
        .bind(4, user.passwordHash)
        .bind(5, std::int64_t{user.control})
        .bind(6, user.createTime);
    // The unique constraints still back up the check, for example against a row written through
    // another connection.
    if (!s.run())
        return std::nullopt;
    // This value belongs to the connection, so it must be read before the lock is released. It is
    // the new id because an INTEGER PRIMARY KEY is the rowid.
    return sqlite3_last_insert_rowid(m_db);
}

std::int64_t SqliteStorage::countUsers()
{
    std::lock_guard lock(m_mutex);
    Statement s(m_db, "SELECT COUNT(*) FROM users");
    // COUNT(*) yields one row even for an empty table, so the result needs no check.
    s.step();
    return s.integer(0);
}

bool SqliteStorage::setControl(const std::string &login, int control)
{
    std::lock_guard lock(m_mutex);
    Statement s(m_db, "UPDATE users SET control = ?1 WHERE id = (SELECT id FROM users WHERE user_name = ?2"
                      " OR email = ?2 COLLATE NOCASE OR phone = ?2 ORDER BY CASE WHEN user_name = ?2 THEN 0"
                      " WHEN email = ?2 COLLATE NOCASE THEN 1 ELSE 2 END LIMIT 1)");
    s.bind(1, std::int64_t{control}).bind(2, login).run();
    // SQLite counts the rows the WHERE matched, so setting the value an account already has still
    // returns true.
    return sqlite3_changes(m_db) > 0;
}

// Leaves the account's tokens in place; deleting them takes a separate call to revokeTokens.
bool SqliteStorage::setStatus(std::int64_t userId, int status)
{
    std::lock_guard lock(m_mutex);
    Statement(m_db, "UPDATE users SET status = ? WHERE id = ?")
        .bind(1, std::int64_t{status})
        .bind(2, userId)
        .run();
    return sqlite3_changes(m_db) > 0;
}

std::int64_t SqliteStorage::revokeTokens(std::int64_t userId)
{
    std::lock_guard lock(m_mutex);
    Statement(m_db, "DELETE FROM tokens WHERE user_id = ?").bind(1, userId).run();
    return sqlite3_changes(m_db);
}

bool SqliteStorage::revokeToken(const std::string &digest)
{
    std::lock_guard lock(m_mutex);
    Statement(m_db, "DELETE FROM tokens WHERE digest = ?").bind(1, digest).run();
    return sqlite3_changes(m_db) > 0;
}

RateLimiter &SqliteStorage::countersFor(const std::string &key)
{
    // Only a prefix counts: a key with "address:" further in goes to the account table, whose open
    // windows are not evicted.
    return key.rfind("address:", 0) == 0 ? m_addressCounters : m_accountCounters;
}

std::int64_t SqliteStorage::hit(const std::string &key, std::int64_t now, std::int64_t windowSeconds)
{
    return countersFor(key).hit(key, now, windowSeconds);
}

std::int64_t SqliteStorage::hits(const std::string &key, std::int64_t now)
{
    return countersFor(key).count(key, now);
}

void SqliteStorage::clearHits(const std::string &key)
{
    countersFor(key).clear(key);
}

// Empty text is stored as it is, since the column is NOT NULL. An unknown id changes nothing and
// is not reported.
void SqliteStorage::setDeviceId(std::int64_t userId, const std::string &deviceId)
{
    std::lock_guard lock(m_mutex);
    Statement(m_db, "UPDATE users SET device_id = ? WHERE id = ?").bind(1, deviceId).bind(2, userId).run();
}

void SqliteStorage::addToken(const std::string &digest, std::int64_t userId, std::int64_t expiresAt)
{
    std::lock_guard lock(m_mutex);
    Statement s(m_db, "INSERT INTO tokens (digest, user_id, expires_at) VALUES (?, ?, ?)");
    // A digest already present ends in StorageError and never replaces the existing token.
    if (!s.bind(1, digest).bind(2, userId).bind(3, expiresAt).run())
        throw StorageError("token collision");
}

// Returns expired tokens as well; comparing expiresAt with the clock is left to the caller.
std::optional<TokenRecord> SqliteStorage::findToken(const std::string &digest)
{
    std::lock_guard lock(m_mutex);
    Statement s(m_db, "SELECT user_id, expires_at FROM tokens WHERE digest = ?");
    s.bind(1, digest);
    if (!s.step())
        return std::nullopt;
    return TokenRecord{s.integer(0), s.integer(1)};
}

void SqliteStorage::deleteTokensExpiredBefore(std::int64_t time)
{
    std::lock_guard lock(m_mutex);
    // The bound is exclusive: with time 100, a token expiring at 99 goes and one expiring at 100
    // stays.
    Statement(m_db, "DELETE FROM tokens WHERE expires_at < ?").bind(1, time).run();
}

void SqliteStorage::saveConfig(std::int64_t userId, const std::string &configJson,
                               const std::string &updateTime)
{
    std::lock_guard lock(m_mutex);
    // user_id is the primary key, so each user has at most one row and a second save overwrites it
    // in a single statement.
    Statement(m_db, "INSERT INTO configs (user_id, body, update_time) VALUES (?1, ?2, ?3)"
                    " ON CONFLICT (user_id) DO UPDATE SET body = ?2, update_time = ?3")
        .bind(1, userId)
        .bind(2, configJson)
        .bind(3, updateTime)
        .run();
}

std::optional<std::string> SqliteStorage::loadConfig(std::int64_t userId)
{
    std::lock_guard lock(m_mutex);
    Statement s(m_db, "SELECT body FROM configs WHERE user_id = ?");
    s.bind(1, userId);
    // No row means nothing was saved for the user, which stays distinct from a saved empty string.
    if (!s.step())
        return std::nullopt;
    return s.text(0);
}

std::vector<std::string> SqliteStorage::banners()
{
    std::lock_guard lock(m_mutex);
    Statement s(m_db, "SELECT address FROM banners ORDER BY position");
    std::vector<std::string> result;
    while (s.step())
        result.push_back(s.text(0));
    return result;
}

// Replaces the whole list; an empty vector clears it. The mutex is held throughout because the
// transaction belongs to the shared connection, and another thread's writes would otherwise fall
// into it.
void SqliteStorage::setBanners(const std::vector<std::string> &addresses)
{
    std::lock_guard lock(m_mutex);
    exec("BEGIN IMMEDIATE");
    try {
        exec("DELETE FROM banners");
        // The index becomes the position, which banners() sorts by, so the list comes back in the
        // order given.
        for (std::size_t i = 0; i < addresses.size(); ++i)
            Statement(m_db, "INSERT INTO banners (position, address) VALUES (?, ?)")
                .bind(1, static_cast<std::int64_t>(i))
                .bind(2, addresses[i])
                .run();
        exec("COMMIT");
    } catch (...) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

} // namespace server
