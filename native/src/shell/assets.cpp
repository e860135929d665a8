/*
 * Expands one embedded front-end file from its Brotli stream into a string, growing the output
 * buffer round by round until the decoder stops asking for room, then sorting the outcome into
 * success, a cut-short stream, trailing bytes or damage.
 */
#include "shell/assets.hpp"

#include <algorithm>
#include <memory>

#include <brotli/decode.h>

namespace palvex::shell {

Result<std::string> decompress_asset(std::span<const std::uint8_t> compressed) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!decoder) return fail("Out of memory.");

    // The stream does not record its decoded size, so the output grows as the decoder asks.
    std::string out;
    std::size_t available_in = compressed.size();
    const std::uint8_t* next_in = compressed.data();
    BrotliDecoderResult result;
    do {
        std::size_t used = out.size();
        // Each round adds room of four times the compressed size, at least 4096 bytes: 2,000
        // compressed bytes add 8,000.
        out.resize(used + std::max<std::size_t>(compressed.size() * 4, 4096));
        std::size_t available_out = out.size() - used;
        auto* next_out = reinterpret_cast<std::uint8_t*>(out.data() + used);
        result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                               &available_out, &next_out, nullptr);
        // Cuts the unused tail so the next round appends right after the decoded bytes.
        out.resize(out.size() - available_out);
    } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);

    // A finished stream counts only when every input byte was consumed; leftover input falls to
    // the trailing-bytes case below.
    if (result == BROTLI_DECODER_RESULT_SUCCESS && available_in == 0) return out;
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT)
        return fail("The embedded file is cut short.");
    if (result == BROTLI_DECODER_RESULT_SUCCESS)
        return fail("The embedded file has bytes after its end.");
    return fail(std::string("The embedded file is damaged: ") +
                BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())) + ".");
}

} // namespace palvex::shell
