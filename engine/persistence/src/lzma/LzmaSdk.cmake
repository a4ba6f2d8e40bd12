# The LZMA SDK's one-call encoder and decoder from Debian's lzma-dev, built
# single-threaded into the persistence library. Its sources are not ours, so
# their warnings are off.
set(QV_LZMA_SDK_DIR /usr/include/lzma)
add_library(qv_lzma_sdk STATIC
  ${QV_LZMA_SDK_DIR}/LzmaEnc.c
  ${QV_LZMA_SDK_DIR}/LzmaDec.c
  ${QV_LZMA_SDK_DIR}/LzFind.c)
target_compile_definitions(qv_lzma_sdk PRIVATE _7ZIP_ST)
target_compile_options(qv_lzma_sdk PRIVATE -w)
target_link_libraries(engine_persistence PRIVATE qv_lzma_sdk)

# Content-file opening reports its step through the progress interface.
target_link_libraries(engine_persistence PRIVATE $<TARGET_NAME_IF_EXISTS:qv_progress>)
