/*
 * Stores, reads and deletes secrets through QtKeychain jobs. Each public method builds one job and
 * hands it to run, which connects the finished signal and a timer, starts the job and passes a
 * single Outcome to the callback. The lambdas in run hold nothing of the store object, so a
 * pending job does not depend on it, but whatever the callback itself refers to must still be
 * alive when it is called.
 */
#include "app/core/KeychainCredentialStore.h"

#include <memory>

#include <QTimer>

#include <qt6keychain/keychain.h>

namespace
{

CredentialStore::Status statusOf(QKeychain::Error error)
{
    // NotFound stays separate from Unavailable, so a caller can tell a missing entry from a store
    // that cannot be used.
    switch (error) {
    case QKeychain::NoError:
        return CredentialStore::Status::Ok;
    case QKeychain::EntryNotFound:
        return CredentialStore::Status::NotFound;
    default:
        // Missing service (OtherError), locked collection (AccessDenied), no backend and the rest: the
        // secret cannot be kept, which callers treat alike.
        return CredentialStore::Status::Unavailable;
    }
}

// Starts the job and reports exactly once: on finish, or as Unavailable after the time-out. `extract`
// copies the result out of the job before it deletes itself.
template <typename JobT, typename Extract>
void run(JobT *job, std::chrono::milliseconds timeout, CredentialStore::Callback onDone, Extract extract)
{
    // The finished handler and the timer share this flag and the callback. Whichever comes first
    // sets the flag before it calls back, so even a callback that runs an event loop cannot cause
    // a second report.
    auto reported = std::make_shared<bool>(false);
    auto callback = std::make_shared<CredentialStore::Callback>(std::move(onDone));
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    QObject::connect(job, &QKeychain::Job::finished, job,
                     [job, reported, callback, extract](QKeychain::Job *) {
                         if (*reported)
                             return;
                         *reported = true;
                         CredentialStore::Outcome outcome;
                         outcome.status = statusOf(job->error());
                         // The secret is copied only on success; otherwise the outcome carries the
                         // job's error text.
                         if (outcome.status == CredentialStore::Status::Ok)
                             extract(job, outcome);
                         else
                             outcome.error = job->errorString().toStdString();
                         if (*callback)
                             (*callback)(outcome);
                     });
    // With the job as context object, the timer's call is dropped once the job is deleted. The
    // time-out does not stop the job: with 15 s, an answer at 20 s is ignored, yet a write
    // reported as Unavailable may still have taken effect.
    QTimer::singleShot(timeout, job, [reported, callback]() {
        if (*reported)
            return;
        *reported = true;
        CredentialStore::Outcome outcome;
        outcome.status = CredentialStore::Status::Unavailable;
        outcome.error = "the credential store did not answer in time";
        if (*callback)
            (*callback)(outcome);
    });
    // Started last, when both handlers are in place.
    job->start();
}

} // namespace

KeychainCredentialStore::KeychainCredentialStore(QString service, std::chrono::milliseconds timeout)
    : m_service(std::move(service)), m_timeout(timeout)
{
}

void KeychainCredentialStore::read(const std::string &key, Callback onDone)
{
    auto *job = new QKeychain::ReadPasswordJob(m_service); // deletes itself when finished
    job->setKey(QString::fromStdString(key));
    run(job, m_timeout, std::move(onDone), [](QKeychain::ReadPasswordJob *j, Outcome &outcome) {
        outcome.secret = j->textData().toStdString();
    });
}

void KeychainCredentialStore::write(const std::string &key, const std::string &secret, Callback onDone)
{
    auto *job = new QKeychain::WritePasswordJob(m_service); // deletes itself when finished
    job->setKey(QString::fromStdString(key));
    // fromStdString reads the bytes as UTF-8, so a secret that is not valid UTF-8 would not read
    // back the same.
    job->setTextData(QString::fromStdString(secret));
    run(job, m_timeout, std::move(onDone), [](QKeychain::WritePasswordJob *, Outcome &) {});
}

// An EntryNotFound from the job is reported as NotFound, not Ok, so a caller that only wants the
// entry gone should accept both.
void KeychainCredentialStore::remove(const std::string &key, Callback onDone)
{
    auto *job = new QKeychain::DeletePasswordJob(m_service); // deletes itself when finished
    job->setKey(QString::fromStdString(key));
    run(job, m_timeout, std::move(onDone), [](QKeychain::DeletePasswordJob *, Outcome &) {});
}
