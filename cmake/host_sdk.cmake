# The host vendor's SDK as the source of the host API declarations, instead of our own in host/api/.
#
# morix_check_host_sdk(<SDK root> <declared API header>) refuses, with one message naming everything that
# is wrong, an SDK that is not laid out as the vendor ships it (<root>/Examples/Headers), lacks a header
# the plug-in or the test host includes, or is older than the effect API version the plug-in declares
# (read from the declared API header, so the registration and this check cannot drift apart). It sets
# MORIX_AE_SDK_VERSION (major.minor) and MORIX_AE_SDK_INCLUDE_DIRS in the caller's scope.

# Every SDK header our sources include, and those that declare the records and suites they name.
set(MORIX_AE_SDK_HEADERS
  AE_EffectVers.h
  AE_Effect.h
  AE_EffectCB.h
  AE_EffectCBSuites.h
  AE_EffectSuites.h
  AE_EffectUI.h
  AE_GeneralPlug.h
  AE_GeneralPlugOld.h
  AE_PluginData.h
  SP/SPBasic.h
  SP/SPConfig.h
  adobesdk/DrawbotSuite.h
)

function(morix_check_host_sdk sdk_root identity_header)
  file(STRINGS "${identity_header}" _declared REGEX "kApiVersion(Major|Minor) = [0-9]+;")
  string(REGEX MATCH "kApiVersionMajor = ([0-9]+)" _m "${_declared}")
  set(_need_major "${CMAKE_MATCH_1}")
  string(REGEX MATCH "kApiVersionMinor = ([0-9]+)" _m "${_declared}")
  set(_need_minor "${CMAKE_MATCH_1}")
  if(_need_major STREQUAL "" OR _need_minor STREQUAL "")
    message(FATAL_ERROR "cannot read the plug-in's effect API version from ${identity_header}")
  endif()
  set(_need "${_need_major}.${_need_minor}")

  set(_headers "${sdk_root}/Examples/Headers")
  set(_problems "")
  if(NOT IS_DIRECTORY "${_headers}")
    list(APPEND _problems "there is no folder Examples/Headers")
  else()
    set(_missing "")
    foreach(_h IN LISTS MORIX_AE_SDK_HEADERS)
      if(NOT EXISTS "${_headers}/${_h}")
        list(APPEND _missing "${_h}")
      endif()
    endforeach()
    if(_missing)
      list(JOIN _missing ", " _missing)
      list(APPEND _problems "Examples/Headers lacks ${_missing}")
    endif()
    if(EXISTS "${_headers}/AE_EffectVers.h")
      file(STRINGS "${_headers}/AE_EffectVers.h" _vers REGEX "^#define[ \t]+PF_PLUG_IN_(VERSION|SUBVERS)[ \t]")
      string(REGEX MATCH "PF_PLUG_IN_VERSION[ \t]+([0-9]+)" _m "${_vers}")
      set(_major "${CMAKE_MATCH_1}")
      string(REGEX MATCH "PF_PLUG_IN_SUBVERS[ \t]+([0-9]+)" _m "${_vers}")
      set(_minor "${CMAKE_MATCH_1}")
      if(_major STREQUAL "" OR _minor STREQUAL "")
        list(APPEND _problems "AE_EffectVers.h does not define PF_PLUG_IN_VERSION and PF_PLUG_IN_SUBVERS")
      else()
        set(MORIX_AE_SDK_VERSION "${_major}.${_minor}" PARENT_SCOPE)
        if(_major LESS _need_major OR (_major EQUAL _need_major AND _minor LESS _need_minor))
          list(APPEND _problems "its effect API version is ${_major}.${_minor} (AE_EffectVers.h)")
        endif()
      endif()
    endif()
  endif()

  if(_problems)
    list(JOIN _problems "; " _problems)
    list(JOIN MORIX_AE_SDK_HEADERS ", " _all)
    message(FATAL_ERROR "MORIX_AE_SDK_DIR=${sdk_root} cannot be used: ${_problems}. The plug-in needs the "
                        "host SDK ${_need} or later, laid out as the vendor ships it: "
                        "<SDK root>/Examples/Headers with ${_all}.")
  endif()
  set(MORIX_AE_SDK_INCLUDE_DIRS "${_headers}" "${_headers}/SP" PARENT_SCOPE)
endfunction()
