/*
 * Keeps accounts, sign-in tokens, per-user configs, banners and rate counters in PostgreSQL.
 * Constructing the storage brings the schema up to date first, so the other calls can rely on the
 * tables. Each storage call takes a Lease, which borrows or opens a connection within the pool
 * limit, and hands transact a lambda that runs as one transaction. When the Lease ends, the
 * connection goes back to m_idle or its slot is freed, and one waiting thread is woken. The pool
 * state, m_idle and m_open, is touched only under m_mutex, while connecting and querying happen
 * outside it.
 */
#include "server/PostgresStorage.h"

#include <pqxx/pqxx>

#include <poll.h>

#include <algorithm>
#include <chrono>

namespace server
{

namespace
{

// The order is a contract with userFromRow, which reads by position: id is 0, status is 6,
// password_hash is 9. Adding or moving a column here means changing the indexes there.
constexpr const char *kUserColumns =
    "id, device_id, type, user_name, phone, email, status, create_time, control, password_hash";

// Schema steps; step i brings the database from version i to version i + 1.
constexpr const char *kMigrations[] = {
    R"sql(
CREATE TABLE users (
    id BIGSERIAL PRIMARY KEY,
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
    user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    expires_at BIGINT NOT NULL
);
CREATE INDEX tokens_expires_at ON tokens(expires_at);
CREATE TABLE configs (
    user_id BIGINT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
    body TEXT NOT NULL,
    update_time TEXT NOT NULL
);
CREATE TABLE banners (
    position INTEGER PRIMARY KEY,
    address TEXT NOT NULL
);
)sql",
    // E-mail addresses are compared without case; rate-limit counters shared by every process.
    R"sql(
CREATE UNIQUE INDEX users_email_lower ON users (lower(email));
CREATE TABLE rate_counters (
    key TEXT PRIMARY KEY,
    expires_at BIGINT NOT NULL,
    count BIGINT NOT NULL
);
CREATE INDEX rate_counters_expires_at ON rate_counters(expires_at);
)sql",
    // An e-mail may equal no other account's user name or phone either, whatever the case: indexes for
    // those comparisons (refuseCollidingIdentifiers checks what older versions let in).
    R"sql(
CREATE INDEX users_user_name_lower ON users (lower(user_name));
CREATE INDEX users_phone_lower ON users (lower(phone));
)sql",
};
// A new step must come with a raised kSchemaVersion: migrate uses that number both as its loop
// bound and as the version it records.
static_assert(std::size(kMigrations) == kSchemaVersion);

// Serialises registrations across processes, so that the check of every identifier and the insert are one
// step (unique columns alone cannot compare one account's e-mail with another's user name).
constexpr long long kRegistrationLock = 7243020;

// What a step to version 3 looks for: pairs of accounts whose identifiers would answer the same sign-in.
struct Collision {
    // Yields two columns, the ids of both accounts of a pair; first and second name the identifier
    // that clashes on each side.
    const char *sql;
    const char *first;
    const char *second;
};
// Comparisons with an e-mail ignore case and the one between user name and phone is exact, as in
// kFindByLogin. Accounts with a NULL user name or phone drop out, since NULL equals nothing in
// SQL.
constexpr Collision kCollisions[] = {
    {"SELECT a.id, b.id FROM users a JOIN users b ON lower(b.user_name) = lower(a.email) AND b.id <> a.id"
     " ORDER BY a.id, b.id",
     "e-mail", "user name"},
    {"SELECT a.id, b.id FROM users a JOIN users b ON lower(b.phone) = lower(a.email) AND b.id <> a.id"
     " ORDER BY a.id, b.id",
     "e-mail", "phone"},
    {"SELECT a.id, b.id FROM users a JOIN users b ON b.phone = a.user_name AND b.id <> a.id ORDER BY a.id, b.id",
     "user name", "phone"},
};
// Limits the length of the message, not the search: with 23 matches, 20 are listed and the text
// ends in "and 3 more".
constexpr std::size_t kMaxReportedCollisions = 20;

// Accounts an older version let collide; throws StorageError naming them, since which one keeps the
// identifier is the administrator's call.
void refuseCollidingIdentifiers(pqxx::work &w)
{
    // All queries run before anything is thrown, so one failed start shows the administrator
    // matches of every kind.
    std::string report;
    std::size_t found = 0;
    for (const auto &collision : kCollisions) {
        for (const auto &row : w.exec(collision.sql)) {
            if (++found <= kMaxReportedCollisions)
                report += "\n  account " + row[0].as<std::string>() + "'s " + collision.first +
                          " equals account " + row[1].as<std::string>() + "'s " + collision.second;
        }
    }
    if (found == 0)
        return;
    if (found > kMaxReportedCollisions)
        report += "\n  and " + std::to_string(found - kMaxReportedCollisions) + " more";
    // Thrown inside the transaction of migrate, so the schema steps already run in it are rolled
    // back as well.
    throw StorageError("the database holds accounts that one sign-in name would both match; change or clear"
                       " one identifier of each pair (the database is left as it was):" +
                       report);
}

IdentifierClash findClashIn(pqxx::work &w, const NewUser &user)
{
    // An empty value counts as free without a query, which lets several accounts leave the same
    // optional field out.
    const auto held = [&](const char *sql, const std::string &value) {
        return !value.empty() && !w.exec_params(sql, value).empty();
    };
    if (held("SELECT 1 FROM users WHERE user_name = $1 OR phone = $1 OR lower(email) = lower($1) LIMIT 1",
             user.userName))
        return IdentifierClash::UserName;
    // Here all three comparisons ignore case, since an e-mail matches a sign-in name whatever its
    // case. The lower() indexes in kMigrations serve these expressions.
    if (held("SELECT 1 FROM users WHERE lower(email) = lower($1) OR lower(user_name) = lower($1)"
             " OR lower(phone) = lower($1) LIMIT 1",
             user.email))
        return IdentifierClash::Email;
    if (held("SELECT 1 FROM users WHERE phone = $1 OR user_name = $1 OR lower(email) = lower($1) LIMIT 1",
             user.phone))
        return IdentifierClash::Phone;
    return IdentifierClash::None;
}

// Empty optional fields are stored as NULL so several users may leave them empty.
const char *optionalText(const std::string &text)
{
    // The pointer refers into text, so text must outlive the query it is passed to. A null pointer
    // becomes SQL NULL, which a UNIQUE column accepts any number of times.
    return text.empty() ? nullptr : text.c_str();
}

// Expects a row selected with kUserColumns.
UserRecord userFromRow(const pqxx::row &row)
{
    UserRecord u;
    u.id = row[0].as<std::int64_t>();
    u.deviceId = row[1].as<std::string>();
    u.type = row[2].as<int>();
    // Reading NULL as a string would throw, so the two nullable columns are tested first and come
    // back as the empty string that optionalText turned into NULL.
    u.userName = row[3].is_null() ? std::string() : row[3].as<std::string>();
    u.phone = row[4].is_null() ? std::string() : row[4].as<std::string>();
    u.email = row[5].as<std::string>();
    u.status = row[6].as<int>();
    u.createTime = row[7].as<std::string>();
    u.control = row[8].as<int>();
    u.passwordHash = row[9].as<std::string>();
    return u;
}

// Should several accounts match, the CASE ranks an exact user name before an e-mail and an e-mail
// before a phone, and LIMIT 1 keeps the best. setControl embeds this text as a subquery, so the
// login has to stay $1 and the only parameter.
const std::string kFindByLogin =
    std::string("SELECT ") + kUserColumns +
    " FROM users WHERE user_name = $1 OR lower(email) = lower($1) OR phone = $1"
    " ORDER BY CASE WHEN user_name = $1 THEN 0 WHEN lower(email) = lower($1) THEN 1"
    " ELSE 2 END LIMIT 1";

} // namespace

// Wraps the driver's connection so that the header can get by with a forward declaration and need
// not include pqxx.
struct PostgresStorage::Connection {
    explicit Connection(const std::string &url) : db(url) {}
    pqxx::connection db;
};

// Borrows one pooled connection for the duration of a call. A connection whose call threw is not given
// back, since it may be broken; a fresh one replaces it on demand.
class PostgresStorage::Lease
{
public:
    // Waits up to poolWait for an idle connection or an unused slot, then prefers an idle one.
    // Throws StorageError on a time-out or when connecting fails.
    explicit Lease(PostgresStorage &owner) : m_owner(owner)
    {
        std::unique_lock lock(owner.m_mutex);
        // The mutex is released while waiting, so other leases can end meanwhile. The condition is
        // checked again on each wake-up, as another thread may have taken the connection first.
        const bool free = owner.m_released.wait_for(lock, owner.m_settings.poolWait, [&] {
            return !owner.m_idle.empty() || owner.m_open < owner.m_settings.poolSize;
        });
        if (!free)
            throw StorageError("postgresql: no connection free within " +
                               std::to_string(owner.m_settings.poolWait.count()) + " ms");
        // Takes the most recently returned connection first and discards those the server has
        // closed. m_open counts lent and idle connections together, so each discarded one lowers
        // it, which also guarantees a slot below once the list is used up.
        while (!owner.m_idle.empty()) {
            auto connection = std::move(owner.m_idle.back());
            owner.m_idle.pop_back();
            if (!hasHungUp(*connection)) {
                m_connection = std::move(connection);
                m_reused = true;
                return;
            }
            --owner.m_open;
        }
        // The slot is claimed before unlocking, so that others cannot exceed poolSize while this
        // thread connects, and a slow connect does not hold up the pool.
        ++owner.m_open;
        lock.unlock();
        try {
            m_connection = owner.connect();
        } catch (...) {
            // A constructor that throws gets no destructor call, so the claimed slot has to be
            // given back here; otherwise the pool would shrink by one with each failed connect.
            lock.lock();
            --owner.m_open;
            owner.m_released.notify_one();
            throw;
        }
    }
    // Either outcome makes room for another call, an idle connection or a free slot, so one waiter
    // is notified in both cases.
    ~Lease()
    {
        std::lock_guard lock(m_owner.m_mutex);
        // m_connection is null when the replacement attempt in begin failed; only the slot is left
        // to free then.
        if (m_ok && m_connection && m_connection->db.is_open())
            m_owner.m_idle.push_back(std::move(m_connection));
        else
            --m_owner.m_open;
        m_owner.m_released.notify_one();
    }
    Lease(const Lease &) = delete;
    Lease &operator=(const Lease &) = delete;

    // Runs body in a transaction and commits it; database errors become StorageError.
    template <typename Body> auto transact(Body &&body)
    {
        // m_ok is set only after the commit, so an exception from the body or the commit leaves it
        // false and the connection is dropped. If the body throws, the work object is destroyed
        // uncommitted, which rolls the transaction back. A StorageError thrown by the body passes
        // through unchanged.
        try {
            auto work = begin();
            // A void result cannot be stored in a variable, hence the separate branch.
            if constexpr (std::is_void_v<decltype(body(*work))>) {
                body(*work);
                work->commit();
                m_ok = true;
            } else {
                // The result is built before the commit but handed out only after it, so a caller
                // never sees data from a transaction that failed to commit.
                auto result = body(*work);
                work->commit();
                m_ok = true;
                return result;
            }
        } catch (const pqxx::unique_violation &) {
            // A duplicate key is an answer from a working server, so the connection is kept. The
            // exception keeps its type for createUser and addToken to interpret, and this handler
            // must precede the one for pqxx::failure, its base class.
            m_ok = true;
            throw;
        } catch (const pqxx::failure &e) {
            // Only the first line is kept, as the driver's messages may run over several.
            throw StorageError(std::string("postgresql: ") + firstLine(e.what()));
        } catch (const pqxx::conversion_error &e) {
            // conversion_error does not derive from pqxx::failure and needs its own handler.
            throw StorageError(std::string("postgresql: ") + firstLine(e.what()));
        }
    }

private:
    // An idle connection has no query outstanding, so anything to read on it is the server saying goodbye
    // (a restart or an administrator's termination) or the end of the stream.
    static bool hasHungUp(Connection &connection)
    {
        const int fd = connection.db.sock();
        if (fd < 0)
            return true;
        // The zero time-out makes this a look without waiting, cheap enough to do under the pool
        // mutex. Any result but 0 counts as hung up: readable data, a closed stream, or an error
        // of poll itself.
        pollfd pfd{fd, POLLIN, 0};
        return ::poll(&pfd, 1, 0) != 0;
    }

    static std::string firstLine(const std::string &text) { return text.substr(0, text.find('\n')); }

    // A pooled connection may have died while idle (the server restarted). That shows when the
    // transaction begins, before anything was sent on its behalf, so a fresh connection may take over.
    std::unique_ptr<pqxx::work> begin()
    {
        try {
            return std::make_unique<pqxx::work>(m_connection->db);
        } catch (const pqxx::broken_connection &) {
            // A connection opened for this very call gets no second try; its failure goes to the
            // caller as a StorageError through transact.
            if (!m_reused)
                throw;
        }
        // The replacement takes over the slot of the dead connection, so m_open stays as it is.
        // Resetting first means that if connect throws, the destructor finds no connection and
        // just frees the slot.
        m_reused = false;
        m_connection.reset();
        m_connection = m_owner.connect();
        return std::make_unique<pqxx::work>(m_connection->db);
    }

    PostgresStorage &m_owner;
    std::unique_ptr<Connection> m_connection;
    // False until a transaction has ended well, so a connection goes back to the pool only on
    // proof. Nothing sets it back to false, so use one Lease for one transact call.
    bool m_ok = false;
    // True only for a connection taken from m_idle, the one case in which begin may replace it.
    bool m_reused = false;
};

PostgresStorage::PostgresStorage(const std::string &url, PostgresSettings settings)
    : m_url(url), m_settings(settings)
{
    // With a size of 0 no slot could ever be claimed, and each call would fail after poolWait.
    if (m_settings.poolSize == 0)
        m_settings.poolSize = 1;
    // Runs in the constructor, so a database that cannot be reached or upgraded yields an
    // exception and no storage object.
    migrate();
}

// Defined here because destroying the pooled connections needs the complete Connection type.
PostgresStorage::~PostgresStorage() = default;

// Opens a connection outside the pool's bookkeeping: the Lease calling it must already hold a slot
// in m_open. Failures of any kind leave as StorageError.
std::unique_ptr<PostgresStorage::Connection> PostgresStorage::connect()
{
    // A connect time-out unless the URL sets its own; libpq takes whole seconds, at least 2.
    std::string url = m_url;
    if (url.find("connect_timeout=") == std::string::npos) {
        // Whole seconds, rounded down: 5000 ms gives 5, while 1500 ms gives 1 and is raised to 2.
        // The parameter is joined with "?" or, if the URL already has a query part, with "&".
        const auto seconds = std::max<long long>(2, m_settings.connectTimeout.count() / 1000);
        url += (url.find('?') == std::string::npos ? "?" : "&") + std::string("connect_timeout=") +
               std::to_string(seconds);
    }
    try {
        auto connection = std::make_unique<Connection>(url);
        pqxx::nontransaction setup(connection->db);
        // Both settings are plain milliseconds and belong to the session, so they hold for every
        // later transaction on this connection. PostgreSQL takes 0 as no limit.
        setup.exec("SET statement_timeout = " + std::to_string(m_settings.statementTimeout.count()));
        setup.exec("SET lock_timeout = " + std::to_string(m_settings.statementTimeout.count()));
        setup.commit();
        return connection;
    } catch (const std::exception &e) {
        // The driver's text can echo the URL, password included: keep only the first line without it.
        std::string message = e.what();
        message = message.substr(0, message.find('\n'));
        if (message.find(m_url) != std::string::npos)
            message = "connection failed";
        throw StorageError("postgresql: " + message);
    }
}

// All pending steps, the collision check and the new version number share one transaction, so a
// failure part-way leaves the database at its former version. A database at version 1 runs
// kMigrations[1] and kMigrations[2] and is then recorded as 3.
void PostgresStorage::migrate()
{
    Lease lease(*this);
    lease.transact([](pqxx::work &w) {
        // Serialises concurrent first starts against the same database.
        w.exec("SELECT pg_advisory_xact_lock(7243019)");
        // The table holds a single row, added on the first start, which is why the UPDATE below
        // needs no WHERE.
        w.exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
        const auto r = w.exec("SELECT version FROM schema_version");
        int version = 0;
        if (r.empty())
            w.exec("INSERT INTO schema_version (version) VALUES (0)");
        else
            version = r[0][0].as<int>();
        // A newer schema may have changed in ways these queries do not know, so the start is
        // refused instead of writing to it.
        if (version > kSchemaVersion)
            throw StorageError("database schema version " + std::to_string(version) +
                               " is newer than this program (" + std::to_string(kSchemaVersion) + ")");
        for (int v = version; v < kSchemaVersion; ++v) {
            w.exec(kMigrations[v]);
            // Step 2 leads to version 3. On a new database the check finds no accounts and passes.
            if (v == 2)
                refuseCollidingIdentifiers(w);
        }
        w.exec_params("UPDATE schema_version SET version = $1", kSchemaVersion);
    });
}

std::optional<UserRecord> PostgresStorage::findUserByLogin(const std::string &login)
{
    Lease lease(*this);
    return lease.transact([&](pqxx::work &w) -> std::optional<UserRecord> {
        const auto r = w.exec_params(kFindByLogin, login);
        if (r.empty())
            return std::nullopt;
        return userFromRow(r[0]);
    });
}

std::optional<UserRecord> PostgresStorage::findUserById(std::int64_t id)
{
    Lease lease(*this);
    return lease.transact([&](pqxx::work &w) -> std::optional<UserRecord> {
        const auto r = w.exec_params(std::string("SELECT ") + kUserColumns + " FROM users WHERE id = $1", id);
        if (r.empty())
            return std::nullopt;
        return userFromRow(r[0]);
    });
}

// The answer holds only for the moment, as the registration lock is not taken; createUser repeats
// the check under it.
IdentifierClash PostgresStorage::findClash(const NewUser &user)
{
    Lease lease(*this);
    return lease.transact([&](pqxx::work &w) { return findClashIn(w, user); });
}

// Returns the new id, or nullopt if an identifier is taken.
std::optional<std::int64_t> PostgresStorage::createUser(const NewUser &user)
{
    Lease lease(*this);
    try {
        return lease.transact([&](pqxx::work &w) -> std::optional<std::int64_t> {
            // Held until the transaction ends. A second registration waits here, and its check
            // then sees the account that the first one committed.
            w.exec_params("SELECT pg_advisory_xact_lock($1)", kRegistrationLock);
            if (findClashIn(w, user) != IdentifierClash::None)
                return std::nullopt;
            const auto r = w.exec_params(
                "INSERT INTO users (user_name, email, phone, password_hash, control, create_time)"
                " VALUES ($1, $2, $3, $4, $5, $6) RETURNING id",
                optionalText(user.userName), user.email, optionalText(user.phone), user.passwordHash,
                user.control, user.createTime);
            return r[0][0].as<std::int64_t>();
        });
    } catch (const pqxx::unique_violation &) {
        // The unique columns still catch a row that was written without the lock; the caller gets
        // the same answer as for a clash found by the check.
        return std::nullopt;
    }
}

std::int64_t PostgresStorage::countUsers()
{
    Lease lease(*this);
    return lease.transact(
        [](pqxx::work &w) { return w.exec("SELECT COUNT(*) FROM users")[0][0].as<std::int64_t>(); });
}

// Changes at most one account, the one findUserByLogin would return for the same login; false if
// there is none.
bool PostgresStorage::setControl(const std::string &login, int control)
{
    Lease lease(*this);
    return lease.transact([&](pqxx::work &w) {
        const auto r = w.exec_params("UPDATE users SET control = $2 WHERE id = (SELECT id FROM (" +
                                         kFindByLogin + ") AS found)",
                                     login, control);
        return r.affected_rows() > 0;
    });
}

bool PostgresStorage::setStatus(std::int64_t userId, int status)
{
    Lease lease(*this);
    return lease.transact([&](pqxx::work &w) {
        // affected_rows counts matched rows, so setting the status an account already has still
        // returns true.
        return w.exec_params("UPDATE users SET status = $1 WHERE id = $2", status, userId).affected_rows() >
               0;
    });
}

std::int64_t PostgresStorage::revokeTokens(std::int64_t userId)
{
    Lease lease(*this);
    return lease.transact([&](pqxx::work &w) {
        return static_cast<std::int64_t>(
            w.exec_params("DELETE FROM tokens WHERE user_id = $1", userId).affected_rows());
    });
}

bool PostgresStorage::revokeToken(const std::string &digest)
{
    Lease lease(*this);
    return lease.transact([&](pqxx::work &w) {
        return w.exec_params("DELETE FROM tokens WHERE digest = $1", digest).affected_rows() > 0;
    });
}

std::int64_t PostgresStorage::hit(const std::string &key, std::int64_t now, std::int64_t windowSeconds)
{
    Lease lease(*this);
    // One statement: the row lock makes parallel hits from every process count one after the other.
    return lease.transact([&](pqxx::work &w) {
        // With a window of 60, a first hit at 100 stores count 1 and expiry 160. A hit at 130
        // gives 2 and keeps 160, so the window does not slide. A hit at 160 finds it ended and
        // restarts at count 1 with expiry 220. Windows of 0 or less are treated as 1 second.
        return w
            .exec_params(
                "INSERT INTO rate_counters (key, expires_at, count) VALUES ($1, $2::bigint + $3::bigint, 1)"
                " ON CONFLICT (key) DO UPDATE SET"
                " count = CASE WHEN rate_counters.expires_at <= $2 THEN 1"
                " ELSE rate_counters.count + 1 END,"
                " expires_at = CASE WHEN rate_counters.expires_at <= $2 THEN EXCLUDED.expires_at"
                " ELSE rate_counters.expires_at END"
                " RETURNING count",
                key, now, windowSeconds > 0 ? windowSeconds : 1)[0][0]
            .as<std::int64_t>();
    });
}

std::int64_t PostgresStorage::hits(const std::string &key, std::int64_t now)
{
    Lease lease(*this);
    return lease.transact([&](pqxx::work &w) -> std::int64_t {
        // An ended window reads as 0 even while its row still exists. The comparison mirrors hit:
        // a window with expiry 160 counts at 159 and no longer at 160.
        const auto r =
            w.exec_params("SELECT count FROM rate_counters WHERE key = $1 AND expires_at > $2", key, now);
        return r.empty() ? 0 : r[0][0].as<std::int64_t>();
    });
}

void PostgresStorage::clearHits(const std::string &key)
{
    Lease lease(*this);
    lease.transact([&](pqxx::work &w) { w.exec_params("DELETE FROM rate_counters WHERE key = $1", key); });
}

void PostgresStorage::setDeviceId(std::int64_t userId, const std::string &deviceId)
{
    Lease lease(*this);
    lease.transact([&](pqxx::work &w) {
        w.exec_params("UPDATE users SET device_id = $1 WHERE id = $2", deviceId, userId);
    });
}

void PostgresStorage::addToken(const std::string &digest, std::int64_t userId, std::int64_t expiresAt)
{
    Lease lease(*this);
    try {
        lease.transact([&](pqxx::work &w) {
            w.exec_params("INSERT INTO tokens (digest, user_id, expires_at) VALUES ($1, $2, $3)", digest,
                          userId, expiresAt);
        });
    } catch (const pqxx::unique_violation &) {
        // The digest is the primary key, so a duplicate means it is already stored; the existing
        // token stays as it was.
        throw StorageError("token collision");
    }
}

// Does not compare the expiry with the clock: a token past its time is still returned until it is
// deleted, with expires_at for the caller to judge.
std::optional<TokenRecord> PostgresStorage::findToken(const std::string &digest)
{
    Lease lease(*this);
    return lease.transact([&](pqxx::work &w) -> std::optional<TokenRecord> {
        const auto r = w.exec_params("SELECT user_id, expires_at FROM tokens WHERE digest = $1", digest);
        if (r.empty())
            return std::nullopt;
        return TokenRecord{r[0][0].as<std::int64_t>(), r[0][1].as<std::int64_t>()};
    });
}

// Also clears ended rate counters, which lose nothing by it: hits ignores such rows and hit would
// restart them.
void PostgresStorage::deleteTokensExpiredBefore(std::int64_t time)
{
    Lease lease(*this);
    lease.transact([&](pqxx::work &w) {
        w.exec_params("DELETE FROM tokens WHERE expires_at < $1", time);
        w.exec_params("DELETE FROM rate_counters WHERE expires_at < $1", time);
    });
}

void PostgresStorage::saveConfig(std::int64_t userId, const std::string &configJson,
                                 const std::string &updateTime)
{
    Lease lease(*this);
    lease.transact([&](pqxx::work &w) {
        // One row per user: a second save replaces body and time together. An unknown userId
        // violates the foreign key and surfaces as StorageError.
        w.exec_params(
            "INSERT INTO configs (user_id, body, update_time) VALUES ($1, $2, $3)"
            " ON CONFLICT (user_id) DO UPDATE SET body = EXCLUDED.body, update_time = EXCLUDED.update_time",
            userId, configJson, updateTime);
    });
}

std::optional<std::string> PostgresStorage::loadConfig(std::int64_t userId)
{
    Lease lease(*this);
    return lease.transact([&](pqxx::work &w) -> std::optional<std::string> {
        const auto r = w.exec_params("SELECT body FROM configs WHERE user_id = $1", userId);
        if (r.empty())
            return std::nullopt;
        return r[0][0].as<std::string>();
    });
}

std::vector<std::string> PostgresStorage::banners()
{
    Lease lease(*this);
    return lease.transact([](pqxx::work &w) {
        std::vector<std::string> result;
        for (const auto &row : w.exec("SELECT address FROM banners ORDER BY position"))
            result.push_back(row[0].as<std::string>());
        return result;
    });
}

// Replaces the whole list in one transaction, so readers see the old or the new list and never a
// half-filled one. The index becomes the position that banners sorts by; an empty vector leaves no
// banners.
void PostgresStorage::setBanners(const std::vector<std::string> &addresses)
{
    Lease lease(*this);
    lease.transact([&](pqxx::work &w) {
        w.exec("DELETE FROM banners");
        for (std::size_t i = 0; i < addresses.size(); ++i)
            w.exec_params("INSERT INTO banners (position, address) VALUES ($1, $2)", static_cast<int>(i),
                          addresses[i]);
    });
}

} // namespace server
