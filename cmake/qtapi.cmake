# One source for Qt 6.4 (Debian 12) and Qt 6.8 (Debian 13): nothing Qt deprecated by 6.4
# compiles, and what later versions deprecate warns in the Debian 13 build, which `make test`
# turns into an error. Qt reads the second name from 6.5 on.
include_guard(GLOBAL)
add_compile_definitions(QT_DISABLE_DEPRECATED_BEFORE=0x060400 QT_DISABLE_DEPRECATED_UP_TO=0x060400)
