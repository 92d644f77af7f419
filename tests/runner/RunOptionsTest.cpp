// The run's options as the parser takes or refuses them at the start.
#include "runner/RunOptions.h"

#include "app/account/Request.h"

#include <QUrl>

#include <gtest/gtest.h>

namespace
{

// Feeds the option parser addresses for the account service and checks that a bad one ends in an
// Error at parse time, while a good one is stored as a URL. Plain http passes only for the two
// loopback cases here. For refused addresses the text is compared with that of
// Request::refusalFor(), so parser and request must keep the same wording.
TEST(RunOptions, anAccountServiceTheRequestsWouldRefuseStopsTheRunAtTheStart)
{
    struct Case {
        const char *address;
        bool accepted;
    };
    const Case cases[] = {
        {"https://accounts.example.com", true},
        {"http://127.0.0.1:8080", true},
        {"http://localhost:8080", true},
        {"ftp://x", false},
        {"http://evil.com", false},
        {"not an address", false},
    };
    for (const auto &c : cases) {
        const auto parsed = RunOptions::parse({"zelvora", "--headless", "--account-service", c.address});
        if (c.accepted) {
            EXPECT_EQ(parsed.outcome, RunOptions::Outcome::Run) << c.address << ": " << parsed.text.toStdString();
            ASSERT_TRUE(parsed.options.accountService.has_value()) << c.address;
            EXPECT_EQ(*parsed.options.accountService, QUrl(QString::fromLatin1(c.address)));
            continue;
        }
        EXPECT_EQ(parsed.outcome, RunOptions::Outcome::Error) << c.address;
        EXPECT_TRUE(parsed.text.startsWith(QStringLiteral("--account-service"))) << parsed.text.toStdString();
        // The same words the first request to that address would have failed with.
        const QString refusal = Request::refusalFor(QUrl(QString::fromLatin1(c.address), QUrl::StrictMode));
        // "not an address" yields no host, so for it only the option's name at the start of the
        // message is checked, not the exact words.
        if (QUrl(QString::fromLatin1(c.address), QUrl::StrictMode).host().isEmpty()) {
            continue;
        }
        EXPECT_EQ(parsed.text, QStringLiteral("--account-service: ") + refusal) << c.address;
    }
}

} // namespace
