// Arbitrary bodies as the account service's answer to each of the application's requests, delivered through
// the real request path (envelope unpacking, then what each endpoint does with "data"). A network that
// answers from memory stands in for the service. Every request must end in at most one outcome, and a
// sign-in must only ever leave a signed-in account that carries a token.
#include "app/account/Account.h"
#include "app/account/Request.h"
#include "app/account/UserRefresh.h"
#include "app/core/Global.h"
#include "app/core/LogUtil.h"
#include "app/core/StorageManager.h"
#include "tests/fuzz/FuzzQt.h"
#include "tests/fuzz/FuzzSupport.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

// abort() makes libFuzzer report a crash and keep the input that caused it. Unlike assert(), the
// check also holds in builds with NDEBUG.
void require(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "property failed: %s\n", what);
        std::abort();
    }
}

// A finished reply with a fixed body (or a network error).
class MemoryReply : public QNetworkReply
{
public:
    MemoryReply(const QNetworkRequest &request, QByteArray body, bool failed, QObject *parent)
        : QNetworkReply(parent), m_body(std::move(body))
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(QNetworkAccessManager::PostOperation);
        // QIODevice refuses reads on a device that is not open, so the body could not be fetched
        // without this.
        open(QIODevice::ReadOnly);
        if (failed)
            setError(QNetworkReply::ConnectionRefusedError, QStringLiteral("Connection refused"));
        else
            setAttribute(QNetworkRequest::HttpStatusCodeAttribute, 200);
        // Completion waits for the event loop, because the requester can connect to the reply only
        // after createRequest() has returned it; signals sent from the constructor would reach
        // nobody. With the reply as context, deleting it early cancels the timer.
        QTimer::singleShot(0, this, [this] {
            setFinished(true);
            if (error() != QNetworkReply::NoError)
                emit errorOccurred(error());
            emit readyRead();
            emit finished();
        });
    }

    void abort() override {}
    // QIODevice may already have moved bytes into its own buffer, advancing m_pos, so the base
    // count is added to what is left in the body.
    qint64 bytesAvailable() const override { return m_body.size() - m_pos + QIODevice::bytesAvailable(); }
    bool isSequential() const override { return true; }

protected:
    // Hands out the body in pieces: with 10 bytes and a maxSize of 8, successive calls return 8, 2
    // and then -1 for the end. A maxSize of 0 with bytes left returns 0, which does not signal the
    // end.
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = std::min(maxSize, m_body.size() - m_pos);
        if (n <= 0)
            return m_pos >= m_body.size() ? -1 : 0;
        std::memcpy(data, m_body.constData() + m_pos, static_cast<std::size_t>(n));
        m_pos += n;
        return n;
    }

private:
    QByteArray m_body;
    qint64 m_pos = 0;
};

class MemoryNetwork : public QNetworkAccessManager
{
public:
    QByteArray body;
    bool failed = false;

protected:
    // Method, address and sent data do not affect the answer. The reply takes its own copy of the
    // body, so setting the next input's body cannot change it, and the manager as parent bounds
    // its lifetime.
    QNetworkReply *createRequest(Operation, const QNetworkRequest &request, QIODevice *) override
    {
        return new MemoryReply(request, body, failed, this);
    }
};

// Built on the first call and kept for the whole run, so all inputs share one manager and only its
// body and failed flag change. The ".invalid" domain is reserved and never resolves.
MemoryNetwork *network()
{
    static MemoryNetwork *n = [] {
        auto *created = new MemoryNetwork();
        Request::instance().setBaseAddress(QUrl(QStringLiteral("https://account.invalid")));
        Request::instance().setNetworkAccessManager(created);
        return created;
    }();
    return n;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    useTemporaryHome();
    fuzzApplication();
    LogUtil::setSink([](const std::string &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Integers are taken from the end of the input and the remaining bytes from the front, so an
    // input is a reply body followed by two control bytes. A last byte of 8 gives 8 % 7 = 1, the
    // registration; the byte before it selects a network error when it is a multiple of 16. An
    // empty input yields 0 for both: a sign-in that fails.
    FuzzedDataProvider in(data, size);
    const int endpoint = in.ConsumeIntegralInRange(0, 6);
    MemoryNetwork *net = network();
    net->failed = in.ConsumeIntegralInRange(0, 15) == 0;
    const auto rest = in.ConsumeRemainingBytes<char>();
    net->body = QByteArray(rest.data(), static_cast<qsizetype>(rest.size()));

    // Storage and global state are rebuilt for each input, so a result depends on that input alone
    // and a saved crash can be replayed by itself.
    StorageManager::resetForTests();
    StorageManager::instance().setCredentialStore(std::make_unique<MemoryCredentialStore>());
    StorageManager::instance().init();
    Global::resetForTests();
    User signedIn;
    signedIn.id = 7;
    signedIn.userName = "alice";
    signedIn.token = std::string(64, 'a');
    Global::instance().user = signedIn;

    // Outcomes are counted in a static: a late one must not reach a finished input's stack.
    static int outcomes;
    outcomes = 0;
    auto done = [](bool, const QString &) { ++outcomes; };
    switch (endpoint) {
    case 0:
        // The other endpoints start with an account in place. Here it is removed first, so an
        // account found after the request can only have come from the sign-in, which the token
        // check below relies on.
        Global::instance().user.reset();
        Account::login(QStringLiteral("alice"), QStringLiteral("secret-1"), done);
        break;
    case 1:
        Account::registerUser(QStringLiteral("bob"), QStringLiteral("bob@example.com"), QString(),
                              QStringLiteral("secret-2"), done);
        break;
    case 2:
        Account::loadSwiperImages([](const QStringList &) { ++outcomes; });
        break;
    case 3:
        Account::uploadConfig(done);
        break;
    case 4:
        Account::downloadConfig(done);
        break;
    case 5:
        Util::loadUserInfo([] { ++outcomes; });
        break;
    default:
        loadUser([] { ++outcomes; });
        break;
    }
    // Replies finish from a zero timer, so their outcomes are not counted until events run; the
    // checks have to come after this.
    drainEvents();

    // Zero is accepted too: a request may end without calling back, but must not call back twice.
    require(outcomes <= 1, "a request ends in at most one outcome");
    if (endpoint == 0 && Global::instance().user)
        require(Global::instance().user->hasToken(), "a sign-in leaves an account with a token");
    // The text is discarded; producing it runs the serializer over whatever configuration the
    // reply left behind.
    if (endpoint == 4 || endpoint == 3)
        (void)Global::instance().config.toJsonText();

    // The second drain lets events still queued after the resets run now, not during the next
    // input.
    Global::resetForTests();
    StorageManager::resetForTests();
    drainEvents();
    return 0;
}
