#pragma once
// The HTML pages of the stand-in service. Every page reports that it has
// finished loading with "GET /loaded?page=<its path and query, URL-encoded>"
// from its window's load event.

#include <span>
#include <string>
#include <string_view>

#include "news_store.h"

namespace marovia::newsdesk {

// The news list of `channel`, in the order given. `user`, when not empty, is
// shown as the reader ("用户: NAME"). UTF-8, everything escaped.
std::string newsListPage(const Channel& channel, std::span<const ListedMessage> messages,
                         std::string_view user);

// A table of index quotes that a script moves a little every second.
std::string quotesPage();

}  // namespace marovia::newsdesk
