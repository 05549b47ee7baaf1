#pragma once
// "file:" addresses of local files, as requests take them: a path becomes an address with every
// byte outside the unreserved set (and "/" and ":") percent-encoded, so a folder named with a
// space, "#" or "%" reaches the file it names; an address becomes the path it names again.
#include <optional>
#include <string>
#include <string_view>

namespace Engine {

// "file:///" + the encoded path ("/a b/#1" -> "file:///a%20b/%231"). A path without a leading
// "/" (a Windows drive path) is taken as absolute too.
std::string FileAddressOf(std::string_view path);
// The path part of an address for `path`: the same encoding without the scheme, for a relative
// path joined to an address.
std::string EncodeAddressPath(std::string_view path);
// The path a "file:" address names ("file:///p", "file://localhost/p" or "file:/p"), decoded;
// none for another scheme, another host, a malformed escape or an encoded NUL.
std::optional<std::string> FilePathOf(std::string_view address);
// Whether `text` starts with a URL scheme ("file:", "jar:file:", "https:"), not a path.
bool HasScheme(std::string_view text);

}  // namespace Engine
