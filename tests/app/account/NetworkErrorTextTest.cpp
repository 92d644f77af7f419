// A failed exchange with the account service is said in plain words of the string tables, in both
// languages, for every kind of client error.
#include "app/account/NetworkErrorText.h"

#include "app/core/Global.h"
#include "app/i18n/MyLocalizations.h"

#include <gtest/gtest.h>

namespace
{

// Needs neither server nor stores, only the string tables and the language in the global
// configuration. Both are shared by the whole process, so they are reset before and after each
// test to keep a chosen language from leaking into the next one.
class NetworkErrorTextTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Global::resetForTests();
        MyLocalizations::resetForTests();
        std::string error;
        ASSERT_TRUE(MyLocalizations::instance().init(&error)) << error;
    }
    void TearDown() override
    {
        MyLocalizations::resetForTests();
        Global::resetForTests();
    }
};

TEST_F(NetworkErrorTextTest, EachErrorIsASentenceInTheChosenLanguage)
{
    using E = QNetworkReply::NetworkError;
    struct Case {
        E error;
        const char *zh;
        const char *en;
    };
    // Different errors may share a sentence: a server fault and a missing page both read as a
    // fault of the service, since the user can do nothing different about either. Refusal, timeout
    // and a broken connection each keep their own wording.
    const Case cases[] = {
        {E::ConnectionRefusedError, "账号服务拒绝了连接，请稍后再试",
         "The account service refused the connection: please try again later"},
        {E::HostNotFoundError, "找不到账号服务，请检查网络连接",
         "The account service cannot be found: please check the network connection"},
        {E::TimeoutError, "账号服务没有及时回复，请稍后再试",
         "The account service did not answer in time: please try again later"},
        {E::RemoteHostClosedError, "账号服务中断了连接，请稍后再试",
         "The account service broke off the connection: please try again later"},
        {E::SslHandshakeFailedError, "无法与账号服务建立安全连接",
         "No secure connection to the account service could be made"},
        {E::TemporaryNetworkFailureError, "网络不可用，请检查网络连接",
         "The network is not available: please check the network connection"},
        {E::ProxyConnectionRefusedError, "无法通过代理连接账号服务，请检查代理设置",
         "The account service cannot be reached through the proxy: please check the proxy settings"},
        {E::InternalServerError, "账号服务出错，请稍后再试",
         "The account service had a fault: please try again later"},
        {E::ContentNotFoundError, "账号服务出错，请稍后再试",
         "The account service had a fault: please try again later"},
    };
    // Each row is asked for in both languages in turn, so the sentence has to be looked up at the
    // time of the call; one kept from the previous language would fail. The error's number is
    // printed to identify the row.
    for (const Case &c : cases) {
        Global::instance().config.langCode = "zh";
        EXPECT_EQ(NetworkErrorText::sentence(c.error), QString::fromUtf8(c.zh)) << int(c.error);
        Global::instance().config.langCode = "en";
        EXPECT_EQ(NetworkErrorText::sentence(c.error), QString::fromUtf8(c.en)) << int(c.error);
    }
}

} // namespace
