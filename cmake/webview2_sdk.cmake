# The WebView2 SDK for the Windows program: the NuGet package Microsoft.Web.WebView2, at one
# pinned version, restored by the machine's NuGet client (`dotnet restore` of the download-
# only project in tools/webview2) into the build folder, never into the tree. Only its C++
# header is used: the loader libraries in the package are built for MSVC, so the program
# finds the runtime itself (src/platform/windows/wv2.runtime.cpp).
#
# Sets CHARVEX_WEBVIEW2_INCLUDE to the folder of WebView2.h when the SDK is there. When it
# cannot be had, says so and leaves it empty: the program is then built with its
# placeholder view, and the WebView2 tests are left out.
set(CHARVEX_WEBVIEW2_VERSION 1.0.4314.35)
set(webview2_root ${CMAKE_BINARY_DIR}/webview2-sdk)
set(webview2_package ${webview2_root}/packages/microsoft.web.webview2/${CHARVEX_WEBVIEW2_VERSION})
set(webview2_header ${webview2_package}/build/native/include/WebView2.h)
set(CHARVEX_WEBVIEW2_INCLUDE "")

if(NOT EXISTS ${webview2_header})
  find_program(CHARVEX_DOTNET dotnet NO_CMAKE_FIND_ROOT_PATH)
  if(NOT CHARVEX_DOTNET)
    message(WARNING "The WebView2 SDK cannot be restored: no `dotnet` (the NuGet client) was found. "
                    "charvex.exe is built without the panel page (a placeholder view), and the "
                    "WebView2 tests are left out.")
  else()
    configure_file(${PROJECT_SOURCE_DIR}/tools/webview2/webview2-sdk.csproj
                   ${webview2_root}/restore/webview2-sdk.csproj @ONLY)
    message(STATUS "Restoring the WebView2 SDK ${CHARVEX_WEBVIEW2_VERSION} with dotnet")
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DOTNET_NOLOGO=1 DOTNET_CLI_TELEMETRY_OPTOUT=1
              DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
              ${CHARVEX_DOTNET} restore webview2-sdk.csproj --packages ${webview2_root}/packages
      WORKING_DIRECTORY ${webview2_root}/restore
      RESULT_VARIABLE webview2_restore_status
      OUTPUT_VARIABLE webview2_restore_output
      ERROR_VARIABLE webview2_restore_output)
    if(NOT webview2_restore_status EQUAL 0 OR NOT EXISTS ${webview2_header})
      message(WARNING "The WebView2 SDK ${CHARVEX_WEBVIEW2_VERSION} could not be restored "
                      "(dotnet restore: ${webview2_restore_status}):\n${webview2_restore_output}\n"
                      "charvex.exe is built without the panel page (a placeholder view), and the "
                      "WebView2 tests are left out.")
    endif()
  endif()
endif()

if(EXISTS ${webview2_header})
  set(CHARVEX_WEBVIEW2_INCLUDE ${webview2_package}/build/native/include)
  message(STATUS "WebView2 SDK ${CHARVEX_WEBVIEW2_VERSION}: ${CHARVEX_WEBVIEW2_INCLUDE}")
endif()

# The SDK as a target: its header (a system header, so that the project's warnings do not
# apply to generated code) and the shim of the one Windows SDK header it needs, plus the
# runtime version the SDK was made for, which the program asks the runtime for.
if(CHARVEX_WEBVIEW2_INCLUDE AND NOT TARGET charvex_webview2_sdk)
  file(STRINGS ${CHARVEX_WEBVIEW2_INCLUDE}/WebView2EnvironmentOptions.h webview2_target_line
       REGEX "#define CORE_WEBVIEW_TARGET_PRODUCT_VERSION L\"[0-9.]+\"")
  string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+" webview2_target_version "${webview2_target_line}")
  if(NOT webview2_target_version)
    message(FATAL_ERROR "WebView2EnvironmentOptions.h names no target runtime version")
  endif()
  add_library(charvex_webview2_sdk INTERFACE IMPORTED GLOBAL)
  set_target_properties(charvex_webview2_sdk PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${CHARVEX_WEBVIEW2_INCLUDE};${PROJECT_SOURCE_DIR}/src/platform/windows/wv2_sdk"
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${CHARVEX_WEBVIEW2_INCLUDE};${PROJECT_SOURCE_DIR}/src/platform/windows/wv2_sdk"
    INTERFACE_COMPILE_DEFINITIONS "CHARVEX_WEBVIEW2_TARGET_VERSION=L\"${webview2_target_version}\"")
endif()
