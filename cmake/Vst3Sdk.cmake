# The VST3 SDK's interface and helper sources, from the system copy. Only what the
# adapter uses is compiled; the SDK's own warnings are silenced.
set(CORVID_VST3_SDK_DIR "/usr/share/juce/modules/juce_audio_processors/format_types/VST3_SDK"
    CACHE PATH "Folder holding the VST3 SDK's pluginterfaces, base and public.sdk")

if(EXISTS "${CORVID_VST3_SDK_DIR}/pluginterfaces/base/funknown.h")
  set(sdk ${CORVID_VST3_SDK_DIR})
  add_library(corvid_vst3sdk STATIC
    ${sdk}/pluginterfaces/base/funknown.cpp
    ${sdk}/pluginterfaces/base/coreiids.cpp
    ${sdk}/pluginterfaces/base/ustring.cpp
    ${sdk}/pluginterfaces/base/conststringtable.cpp
    ${sdk}/base/source/baseiids.cpp
    ${sdk}/base/source/fobject.cpp
    ${sdk}/base/source/fdebug.cpp
    ${sdk}/base/source/fstring.cpp
    ${sdk}/base/source/fbuffer.cpp
    ${sdk}/base/source/updatehandler.cpp
    ${sdk}/base/thread/source/flock.cpp
    ${sdk}/public.sdk/source/common/pluginview.cpp
    ${sdk}/public.sdk/source/vst/vstinitiids.cpp
    ${sdk}/public.sdk/source/vst/vstbus.cpp
    ${sdk}/public.sdk/source/vst/vstcomponentbase.cpp
    ${sdk}/public.sdk/source/vst/vsteditcontroller.cpp
    ${sdk}/public.sdk/source/vst/vstparameters.cpp)
  target_include_directories(corvid_vst3sdk SYSTEM PUBLIC ${sdk})
  target_compile_definitions(corvid_vst3sdk PUBLIC RELEASE=1)
  target_compile_options(corvid_vst3sdk PRIVATE -w)
  # No unity build: each interface-ID file defines the IDs of the headers it includes itself.
  target_link_libraries(corvid_vst3sdk PUBLIC Threads::Threads)
else()
  message(WARNING "VST3 SDK not found in ${CORVID_VST3_SDK_DIR}; the VST3 adapter is not built")
endif()
