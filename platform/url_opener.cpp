/*
 * Judges an address by its prefix alone; what follows the scheme is not examined.
 */
#include "platform/url_opener.h"

namespace PellionVB {

bool isBrowserUrl(std::string_view url) {
    return url.starts_with("https://") || url.starts_with("http://");
}

}
