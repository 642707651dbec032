# What the program says about itself, written once in ui/Product.h, for the
# files beside the programs: the maker's web address, the product's name in
# Chinese and English, and its id on the desktop (the AppStream id and the
# desktop entry's file name), its version, its maker's name and the
# copyright of its code.
#   KV27_MAKER_URL, KV27_PRODUCT_NAME_ZH, KV27_PRODUCT_NAME_EN, KV27_APP_ID,
#   KV27_VERSION, KV27_MAKER_NAME, KV27_COPYRIGHT
# and who makes the packages (KV27_PACKAGER), for the Debian package and the
# Windows installer.
#
# Included from the top-level CMakeLists.txt before every folder.
file(STRINGS ${PROJECT_SOURCE_DIR}/ui/Product.h kv27_product_lines ENCODING UTF-8
     REGEX "k(MakerUrl|ProductNameEnglish|AppId|Version|MakerName|Copyright) = \"[^\"]+\"|QT_TRANSLATE_NOOP\\(\"Product\", \"[^\"]+\"\\)")
function(kv27_product_value variable pattern what)
  foreach(line IN LISTS kv27_product_lines)
    if(line MATCHES "${pattern}")
      set(${variable} "${CMAKE_MATCH_1}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "ui/Product.h: no ${what}")
endfunction()
kv27_product_value(KV27_MAKER_URL "kMakerUrl = \"([^\"]+)\"" kMakerUrl)
kv27_product_value(KV27_PRODUCT_NAME_EN "kProductNameEnglish = \"([^\"]+)\"" kProductNameEnglish)
kv27_product_value(KV27_PRODUCT_NAME_ZH "QT_TRANSLATE_NOOP\\(\"Product\", \"([^\"]+)\"\\)" kProductNameChinese)
kv27_product_value(KV27_APP_ID "kAppId = \"([^\"]+)\"" kAppId)
kv27_product_value(KV27_VERSION "kVersion = \"([^\"]+)\"" kVersion)
kv27_product_value(KV27_MAKER_NAME "kMakerName = \"([^\"]+)\"" kMakerName)
kv27_product_value(KV27_COPYRIGHT "kCopyright = \"([^\"]+)\"" kCopyright)
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE kv27_license_copyright REGEX "^Copyright ")
if(NOT kv27_license_copyright STREQUAL KV27_COPYRIGHT)
  message(FATAL_ERROR "ui/Product.h: kCopyright is \"${KV27_COPYRIGHT}\", LICENSE says \"${kv27_license_copyright}\"")
endif()
if(NOT KV27_VERSION STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "ui/Product.h: kVersion is ${KV27_VERSION}, the project's version ${PROJECT_VERSION}")
endif()

# The id follows the maker's domain: https://www.velmora.example/ gives
# example.velmora.<program>.
string(REGEX REPLACE "^[a-z]+://(www\\.)?([^/]+)/?.*$" "\\2" kv27_domain "${KV27_MAKER_URL}")
string(REPLACE "." ";" kv27_domain_parts "${kv27_domain}")
list(REVERSE kv27_domain_parts)
list(JOIN kv27_domain_parts "." kv27_reversed_domain)
if(NOT KV27_APP_ID STREQUAL "${kv27_reversed_domain}.${PROJECT_NAME}")
  message(FATAL_ERROR "ui/Product.h: kAppId is ${KV27_APP_ID}, not ${kv27_reversed_domain}.${PROJECT_NAME} after the maker's address ${KV27_MAKER_URL}")
endif()

set(KV27_PACKAGER "KV27 tool developers")
