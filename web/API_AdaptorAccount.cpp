// Account and profile calls of API_Adaptor.
#include "web/API_Adaptor.h"

#include "framework/PropertyIds.h"
#include "framework/SafeFiles.h"
#include "web/Pictures.h"
#include "web/JsonToJuceReader.h"

namespace
{
/** Posts on the caller's thread; an error status or a lost connection gives an empty tree. */
juce::ValueTree postForTree (const juce::URL& url, int timeoutMs, const juce::Identifier& type)
{
    // A failure still yields a valid tree of the requested type, just without properties, so
    // callers tell success from failure by looking for the properties they need, not by isValid().
    const auto result = HttpExchange::post (url, timeoutMs);
    return result.succeeded() ? JsonToJuceReader::toTree (result.body, type) : juce::ValueTree (type);
}
} // namespace

juce::URL API_Adaptor::registerUrl (const juce::String& email, const juce::String& password, const juce::String& userName)
{
    return endpoint ("customer/register/")
        .withParameter ("email", email)
        .withParameter ("password", password)
        .withParameter ("user_name", userName);
}

juce::URL API_Adaptor::loginUrl (const juce::String& email, const juce::String& password)
{
    return endpoint ("customer/login/")
        .withParameter ("email", email)
        .withParameter ("password", password);
}

juce::URL API_Adaptor::googleLoginUrl (const juce::String& code, const juce::String& redirectUri, const juce::String& codeVerifier)
{
    auto url = endpoint ("customer/google_login/")
                   .withParameter ("code", code)
                   .withParameter ("redirect_uri", redirectUri);
    // The browser sign-in uses PKCE: the service needs the verifier to trade the code.
    if (codeVerifier.isNotEmpty())
        url = url.withParameter ("code_verifier", codeVerifier);
    return url;
}

// Turns each property into a request parameter of the same name. An empty value is left out, so
// this call cannot tell the service to blank a field: with a = "x" and b = "", only a is sent
// beside the e-mail.
juce::URL API_Adaptor::userInfoUrl (const juce::ValueTree& info)
{
    auto url = endpoint ("registration/set_user_info/").withParameter ("user_email", staticEmail());
    for (int i = 0; i < info.getNumProperties(); ++i)
    {
        const auto name = info.getPropertyName (i);
        const auto value = info.getProperty (name).toString();
        if (value.isNotEmpty())
            url = url.withParameter (name.toString(), value);
    }
    return url;
}

juce::ValueTree API_Adaptor::registerUser (juce::String email, juce::String password, juce::String userName)
{
    return postForTree (registerUrl (email, password, userName), 6000, ID::response);
}

juce::ValueTree API_Adaptor::login (juce::String email, juce::String password)
{
    return postForTree (loginUrl (email, password), 8000, ID::response);
}

// Unlike registerUser and login, a failed call here returns a tree of type ID::tree, not
// ID::response.
juce::ValueTree API_Adaptor::loginWithGoogle (juce::String code, juce::String redirectUri, juce::String codeVerifier)
{
    return postForTree (googleLoginUrl (code, redirectUri, codeVerifier), 8000, ID::tree);
}

// An id of zero or below returns an invalid tree and sends nothing, in either mode. With sync
// false the returned tree is invalid too, and the answer arrives later among the stored responses;
// only the synchronous path returns user data, blocking the caller meanwhile.
juce::ValueTree API_Adaptor::getUserInfoById (int userId, bool sync)
{
    if (userId <= 0)
        return {};
    const auto url = endpoint ("registration/get_user_info/").withParameter ("user_id", juce::String (userId));
    if (! sync)
    {
        addRequest (url, post, {});
        return {};
    }
    return postForTree (url, 5000, ID::userData);
}

juce::ValueTree API_Adaptor::getUserInfoByEmail (juce::String email, bool sync)
{
    const auto url = endpoint ("registration/get_user_info/").withParameter ("user_email", email);
    if (! sync)
    {
        addRequest (url, post, {});
        return {};
    }
    return postForTree (url, 6000, ID::userData);
}

// The address is built before queuing, so changes made to the tree afterwards do not affect the
// request.
void API_Adaptor::setUserInfo (juce::ValueTree info)
{
    addRequest (userInfoUrl (info), post, {});
}

juce::URL API_Adaptor::profileImageUrl (const juce::String& imagePath)
{
    const auto email = hasStoredEmail() ? staticEmail() : juce::String ("none");
    auto url = endpoint ("registration/upload_profile_image/");
    // Read now, as a plain file within a picture's cap, rather than opened by the upload.
    juce::MemoryBlock picture;
    // The order matters: without a service address the disk is not touched, and the path must be
    // absolute before a juce::File is made from it, since JUCE asserts on relative paths. If a
    // check or the read fails, the address is returned without a picture.
    if (! url.isEmpty() && juce::File::isAbsolutePath (imagePath)
        && SafeFiles::readPlainFile (juce::File (imagePath), Pictures::limits().maxFileBytes, picture).wasOk())
        url = url.withDataToUpload ("profile_image", juce::File (imagePath).getFileName(), picture, "image/jpeg");
    return url.withParameter ("user_email", email);
}

void API_Adaptor::uploadProfileImage (juce::String imagePath)
{
    const auto url = profileImageUrl (imagePath);
    // isEmpty() looks at the address alone and ignores parameters, so a missing base address is
    // still noticed although user_email has been added.
    if (url.isEmpty() || shuttingDown)
        return notify ("connection error");
    addRequest (url, profileUpload, {});
}

void API_Adaptor::completeProfileUpload (const HttpResult& result)
{
    // The maker hears of a failure by e-mail, queued behind this upload like any post.
    juce::ValueTree answer (ID::response);
    // A successful status is not enough: a body that does not parse counts as a lost connection
    // too. Parsing also fills the answer that is examined below.
    if (! result.succeeded() || ! JsonToJuceReader().parse (result.body, answer))
    {
        notify ("connection error");
        addRequest (errorEmailUrl ("ERROR", "connection error trying to upload preset"), post, {});
        return;
    }

    // The service can refuse within a successful reply. If the message is "Too large", the user
    // sees "Too large" and the queued e-mail says "connection error Too large".
    if (answer.hasProperty (ID::errorMessage))
    {
        const auto message = answer.getProperty (ID::errorMessage).toString();
        notify (message);
        addRequest (errorEmailUrl ("ERROR", "connection error " + message), post, {});
        return;
    }

    notify ("Profile Updated");
}
