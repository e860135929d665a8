#include "shell/gtk/scheme.hpp"

#include <memory>

#include <libsoup/soup.h>

#include "shell/assets.hpp"

namespace palvex::shell::gtk {

namespace {

std::string_view trim_ascii(std::string_view s) {
    auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
    };
    while (!s.empty() && space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && space(s.back()))
        s.remove_suffix(1);
    return s;
}

// A directive's name, lower-cased (policy directive names are case-insensitive).
std::string directive_name(std::string_view directive) {
    std::string name(directive.substr(0, directive.find_first_of(" \t\n\r\f")));
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return name;
}

void respond(WebKitURISchemeRequest* request, int status, const char* reason, std::string_view type,
             const std::string& policy, std::string body) {
    // The body moves into the bytes that WebKit reads, and is freed with them.
    auto* owned = new std::string(std::move(body));
    g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); },
        owned);
    g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
    g_autoptr(WebKitURISchemeResponse) response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
    // WebKit takes the bare media type here (with a parameter it no longer knows the type, and
    // nosniff then refuses scripts and style sheets); the charset goes with the headers.
    std::string content_type(type);
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (type.starts_with("text/"))
        soup_message_headers_append(headers, "Content-Type",
                                    (content_type + "; charset=utf-8").c_str());
    soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers); // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
}

void serve_file(WebKitURISchemeRequest* request, const AppContext& context) {
    const AssetTable& assets = context.assets;
    std::string_view path = webkit_uri_scheme_request_get_path(request);

    std::vector<std::string> hashes = assets.global_script_hashes;
    if (auto page = assets.page_script_hashes.find(path); page != assets.page_script_hashes.end())
        hashes.insert(hashes.end(), page->second.begin(), page->second.end());
    std::string policy = policy_with_hashes(context.content_security_policy, hashes);

    // Only the one origin serves pages: another host under the scheme is another origin,
    // which no page of ours is loaded from.
    g_autoptr(GUri) uri =
        g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
    bool own_host = uri && g_strcmp0(g_uri_get_host(uri), "localhost") == 0;
    auto file = own_host ? assets.files.find(path) : assets.files.end();
    if (file == assets.files.end()) {
        respond(request, 404, "Not Found", "text/plain", policy, "Not found");
        return;
    }
    auto bytes = decompress_asset(file->second);
    if (!bytes) {
        respond(request, 500, "Internal Server Error", "text/plain", policy, bytes.error());
        return;
    }
    respond(request, 200, "OK", content_type_of(path), policy, std::move(*bytes));
}

// Called from WebKit's C frames: nothing may unwind through them. What can fail here is
// memory, and a request that fails so gets an error rather than no answer.
void serve(WebKitURISchemeRequest* request, gpointer data) {
    try {
        serve_file(request, *static_cast<const AppContext*>(data));
    } catch (const std::exception& e) {
        g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, e.what());
        webkit_uri_scheme_request_finish_error(request, error);
    }
}

} // namespace

void register_page_scheme(WebKitWebContext* web_context, const AppContext& context) {
    webkit_web_context_register_uri_scheme(web_context, "palvex", serve,
                                           const_cast<AppContext*>(&context), nullptr);
}

std::string policy_with_hashes(std::string_view policy, const std::vector<std::string>& hashes) {
    if (hashes.empty()) return std::string(policy);
    std::string added;
    for (const std::string& hash : hashes)
        added += " " + hash;

    std::vector<std::string> directives;
    std::string default_sources;
    bool has_script_src = false;
    std::size_t start = 0;
    while (start <= policy.size()) {
        std::size_t end = policy.find(';', start);
        if (end == std::string_view::npos) end = policy.size();
        std::string_view directive = trim_ascii(policy.substr(start, end - start));
        start = end + 1;
        if (directive.empty()) continue;
        std::string name = directive_name(directive);
        // Only a directive's first occurrence counts; so only it gets the hashes.
        if (name == "script-src" && !has_script_src) {
            has_script_src = true;
            directives.push_back(std::string(directive) + added);
            continue;
        }
        if (name == "default-src" && default_sources.empty())
            default_sources = std::string(trim_ascii(directive.substr(name.size())));
        directives.emplace_back(directive);
    }
    if (!has_script_src) {
        std::string made = "script-src";
        // 'none' stands only alone; with hashes beside it, it would be dropped anyway.
        if (!default_sources.empty() && default_sources != "'none'") made += " " + default_sources;
        directives.push_back(made + added);
    }

    std::string out;
    for (const std::string& d : directives)
        out += (out.empty() ? "" : "; ") + d;
    return out;
}

std::string_view content_type_of(std::string_view path) {
    auto ends = [&](std::string_view ext) { return path.ends_with(ext); };
    if (ends(".html")) return "text/html";
    if (ends(".js")) return "text/javascript";
    if (ends(".css")) return "text/css";
    if (ends(".json")) return "application/json";
    if (ends(".svg")) return "image/svg+xml";
    if (ends(".png")) return "image/png";
    return "application/octet-stream";
}

} // namespace palvex::shell::gtk
