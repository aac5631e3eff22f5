#pragma once
// Owners of the C handles libcurl and libxml2 hand out: a unique_ptr per type whose
// deleter is the library's own free function, so that every early return and every
// exception frees them.
#include <curl/curl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>

namespace marovia {

struct CurlDeleter {
  void operator()(CURL* curl) const noexcept { curl_easy_cleanup(curl); }
};
struct CurlUrlDeleter {
  void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};
struct CurlListDeleter {
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
struct XmlDocDeleter {
  void operator()(xmlDoc* doc) const noexcept { xmlFreeDoc(doc); }
};
struct XmlParserContextDeleter {
  void operator()(xmlParserCtxt* context) const noexcept { xmlFreeParserCtxt(context); }
};
struct XmlNodeDeleter {
  void operator()(xmlNode* node) const noexcept { xmlFreeNode(node); }
};
struct XmlNodeListDeleter {
  void operator()(xmlNode* list) const noexcept { xmlFreeNodeList(list); }
};

using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;
using XmlDocument = std::unique_ptr<xmlDoc, XmlDocDeleter>;
using XmlParserContext = std::unique_ptr<xmlParserCtxt, XmlParserContextDeleter>;
using XmlNode = std::unique_ptr<xmlNode, XmlNodeDeleter>;  // one node and its subtree
using XmlNodeList =
    std::unique_ptr<xmlNode, XmlNodeListDeleter>;  // a node, its siblings after it and their subtrees

}  // namespace marovia
