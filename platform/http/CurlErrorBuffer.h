#pragma once

#include <curl/curl.h>

#include <QString>

namespace zandrel::http {

// libcurl's own words for why a transfer failed. libcurl writes the first failure it meets into
// the buffer and never writes over it; where it wrote nothing, the code's general words stand
// in. It must outlive the transfers of every handle it is given to.
class CurlErrorBuffer {
public:
    void AttachTo(CURL* easy) {
        text_[0] = '\0';
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, text_);
    }
    const char* text() const { return text_; }
    QString Words(CURLcode result) const {
        return QString::fromUtf8(text_[0] ? text_ : curl_easy_strerror(result));
    }

private:
    char text_[CURL_ERROR_SIZE] = {};
};

}  // namespace zandrel::http
