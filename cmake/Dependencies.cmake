# Every package the build looks up, in one place (included once, from the root, so the imported
# targets are visible in every folder). scripts/install-deps installs them.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
# The window tests' driver scripts.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

pkg_check_modules(LIBUSB REQUIRED IMPORTED_TARGET libusb-1.0)
pkg_check_modules(LIBSERIALPORT REQUIRED IMPORTED_TARGET libserialport)
pkg_check_modules(UMOCKDEV REQUIRED IMPORTED_TARGET umockdev-1.0)
pkg_check_modules(WEBVIEW_BROTLI REQUIRED IMPORTED_TARGET libbrotlidec libbrotlienc)
pkg_check_modules(WEBVIEW_GLIB REQUIRED IMPORTED_TARGET glib-2.0)
pkg_check_modules(WEBVIEW_GTK REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
# The start-up benchmark's screen grabs.
pkg_check_modules(WEBVIEW_X11 REQUIRED IMPORTED_TARGET x11)

# The page's build and its own tests. Its packages come from scripts/install-deps (npm ci).
find_program(ZELK_NPM npm REQUIRED)
