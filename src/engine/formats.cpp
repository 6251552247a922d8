// The rows of the formats the engine knows.
#include "engine/formats.h"

#include "engine/extract.h"
#include "engine/scan.h"

using namespace std::string_view_literals;

namespace {

constexpr uint64_t mib = 1048576;

const auto ole_header = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0\0\0\0\0\0\0\0"sv;
const auto ole_kinds = {"doc"sv, "xls"sv, "ppt"sv, "mbd"sv, "vis"sv, "sdw"sv};
const auto zip_header = "PK\x03\x04"sv;
const auto zip_footer = "PK\x05\x06"sv;
const auto riff_header = "RIFF"sv;
// A row whose extractor walks the source finds files of any length; this
// only bounds a report of every header hit (scan_options::every_header).
constexpr uint64_t walked_max = 64 * mib;

// Grouped by category, photos first: a scan of several categories lists its
// folders in this order.
const file_format formats[] = {
    // A picture's end marker is searched for within its maximum size; a
    // larger one (a high-resolution camera's) is walked on to its end.
    {.name = "jpg", .names = {"jpg", "jpeg"}, .header = "\xFF\xD8\xFF"sv, .footer = "\xFF\xD9"sv,
     .max_size = 20 * mib, .categories = category_photo, .extract = extract_jpeg, .end = end_rule::search},
    {.name = "png", .names = {"png"}, .header = "\x89PNG\r\n\x1A\n"sv, .footer = "IEND"sv, .max_size = 64 * mib,
     .categories = category_photo, .extract = extract_png, .end = end_rule::search},
    // Pictures whose length their own structure gives (a GIF's blocks, a
    // BMP's header, a PNG's chunks) may be large: the caps only bound the
    // work on one hit.
    {.name = "gif", .names = {"gif"}, .header = "GIF8"sv, .footer = "\0;"sv, .markers = {"\0\0;"sv},
     .max_size = 32 * mib, .categories = category_photo, .extract = extract_gif, .end = end_rule::search},
    {.name = "bmp", .names = {"bmp"}, .header = "BM"sv, .max_size = 256 * mib, .categories = category_photo,
     .extract = extract_bmp},
    // HEIF and AVIF pictures and Canon's CR3 are ISO base media files: the
    // brands of their "ftyp" box name them. The movies among such files are
    // the mov row's.
    {.name = "heic", .names = {"heic", "heif", "avif", "cr3"}, .header = "ftyp"sv, .header_offset = 4,
     .max_size = walked_max, .categories = category_photo, .extract = extract_isobmff, .kinds = {"avif", "cr3"},
     .own_kind_only = true, .kind_folders = true},
    {.name = "webp", .names = {"webp"}, .header = riff_header, .max_size = walked_max, .categories = category_photo,
     .extract = extract_riff, .own_kind_only = true},
    // TIFF and the camera RAW formats built on it. ORF and RW2 change the
    // magic number; the rest are told apart inside (tags, maker).
    {.name = "tif", .names = {"tif", "tiff", "raw", "cr2", "nef", "nrw", "arw", "sr2", "dng", "orf", "rw2", "pef", "srw"},
     .header = "II*\0"sv, .alt_headers = {"MM\0*"sv, "IIRO"sv, "IIRS"sv, "MMOR"sv, "MMSR"sv, "IIU\0"sv},
     .max_size = walked_max, .categories = category_photo, .extract = extract_tiff,
     .kinds = {"cr2", "nef", "nrw", "arw", "sr2", "dng", "orf", "rw2", "pef", "srw"}, .own_kind_only = true,
     .kind_folders = true},
    {.name = "raf", .names = {"raf"}, .header = "FUJIFILMCCD-RAW"sv, .max_size = walked_max,
     .categories = category_photo, .extract = extract_raf},

    // A program stream starts with a pack header, a video elementary stream
    // with its sequence header. A program stream whose packs go on past the
    // maximum size is walked on, pack by pack, on the source.
    {.name = "mpg", .names = {"mpg", "mpeg"}, .header = "\0\0\x01\xBA"sv, .alt_headers = {"\0\0\x01\xB3"sv},
     .footer = "\0\0\x01\xB9"sv, .markers = {"\0\0\x01"sv}, .max_size = 50 * mib, .categories = category_media,
     .extract = extract_mpeg, .end = end_rule::search, .kinds = {"m1v", "m2v"}},
    // An AVI over 1 GiB goes on in the OpenDML extension's AVIX chunks.
    {.name = "avi", .names = {"avi"}, .header = riff_header, .max_size = walked_max, .categories = category_media,
     .extract = extract_riff, .own_kind_only = true},
    // The File Properties object gives the size; a video stream makes a wmv,
    // sound alone a wma.
    {.name = "wmv", .names = {"wmv", "wma", "asf"}, .header = "\x30\x26\xB2\x75\x8E\x66\xCF\x11"sv,
     .max_size = walked_max, .categories = category_media, .extract = extract_asf, .kinds = {"wma"},
     .kind_folders = true},
    // A QuickTime header is an atom type, 4 bytes into its atom. Movies
    // written today start with an "ftyp" atom, whose brands name them;
    // cameras and encoders also write the media data ("mdat", or a "wide",
    // "free" or "skip" atom before it) first and the movie atom last. The mov
    // row takes all of those; the pictures among "ftyp" files are the heic
    // row's.
    {.name = "mov", .names = {"mov", "mp4", "m4v", "m4a", "3gp", "3g2"}, .header = "moov"sv,
     .alt_headers = {"ftyp"sv, "mdat"sv, "wide"sv, "free"sv, "skip"sv}, .header_offset = 4, .max_size = walked_max,
     .categories = category_media, .extract = extract_isobmff, .kinds = {"mp4", "m4v", "m4a", "3gp", "3g2"},
     .own_kind_only = true, .kind_folders = true},
    // A WAVE over 4 GiB is an RF64 file.
    {.name = "wav", .names = {"wav"}, .header = riff_header, .alt_headers = {"RF64"sv}, .max_size = walked_max,
     .categories = category_media, .extract = extract_riff, .own_kind_only = true},
    {.name = "mov", .names = {"vjpeg"}, .header = "pnot"sv, .header_offset = 4, .max_size = walked_max,
     .categories = category_media, .extract = extract_isobmff, .own_kind_only = true},
    // Transport streams: a sync byte every 188 bytes (broadcast, TV
    // recorders), or every 192 with a time stamp before it (camcorders).
    {.name = "ts", .names = {"ts", "m2t"}, .header = "\x47"sv, .max_size = walked_max, .categories = category_media,
     .extract = extract_ts, .own_kind_only = true},
    {.name = "mts", .names = {"mts", "m2ts"}, .header = "\x47"sv, .header_offset = 4, .max_size = walked_max,
     .categories = category_media, .extract = extract_m2ts, .own_kind_only = true},
    {.name = "mkv", .names = {"mkv", "webm"}, .header = "\x1A\x45\xDF\xA3"sv, .max_size = walked_max,
     .categories = category_media, .extract = extract_matroska, .kinds = {"webm"}, .own_kind_only = true,
     .kind_folders = true},
    // An MP3 starts with its ID3v2 tag or with a Layer III frame header of
    // MPEG-1, 2 or 2.5, with or without a CRC.
    {.name = "mp3", .names = {"mp3"}, .header = "ID3"sv,
     .alt_headers = {"\xFF\xFB"sv, "\xFF\xFA"sv, "\xFF\xF3"sv, "\xFF\xF2"sv, "\xFF\xE3"sv, "\xFF\xE2"sv},
     .max_size = walked_max, .categories = category_media, .extract = extract_mp3, .own_kind_only = true},
    {.name = "flac", .names = {"flac"}, .header = "fLaC"sv, .max_size = walked_max, .categories = category_media,
     .extract = extract_flac, .own_kind_only = true},
    {.name = "ogg", .names = {"ogg", "opus"}, .header = "OggS"sv, .max_size = walked_max,
     .categories = category_media, .extract = extract_ogg, .kinds = {"opus"}, .own_kind_only = true,
     .kind_folders = true},

    {.name = "pdf", .names = {"pdf"}, .header = "%PDF-1."sv, .footer = "%%EOF"sv,
     .markers = {"/L "sv, "obj"sv, "/Linearized"sv, "/Length"sv}, .max_size = 20 * mib,
     .categories = category_document, .extract = extract_pdf},
    {.name = "doc", .names = {"doc"}, .header = ole_header, .max_size = 20 * mib, .categories = category_document,
     .extract = extract_ole, .own_kind_only = true},
    // Pages also start with a document type, a byte-order mark or blank
    // lines; the extractor checks that "<html" or the document type follows.
    {.name = "htm", .names = {"html", "htm"}, .header = "<html"sv,
     .alt_headers = {"<!DOCTYPE html"sv, "\xEF\xBB\xBF"sv, "\n"sv, "\r"sv}, .case_sensitive = false,
     .footer = "</html>"sv, .max_size = 1 * mib, .categories = category_document, .extract = extract_html,
     .end = end_rule::search, .text = true},
    {.name = "xls", .names = {"xls"}, .header = ole_header, .max_size = 10 * mib, .categories = category_document,
     .extract = extract_ole, .own_kind_only = true},
    {.name = "ppt", .names = {"ppt"}, .header = ole_header, .max_size = 10 * mib, .categories = category_document,
     .extract = extract_ole, .own_kind_only = true},
    {.name = "cpp", .names = {"cpp"}, .header = "#include"sv, .footer = "char"sv, .markers = {"int"sv},
     .max_size = 1 * mib, .categories = category_document, .extract = extract_source, .end = end_rule::search,
     .text = true, .header_is_text_line = true},
    {.name = "sxw", .names = {"sxw"}, .header = zip_header, .footer = zip_footer, .max_size = 10 * mib,
     .categories = category_document, .extract = extract_zip, .own_kind_only = true},
    {.name = "sxc", .names = {"sxc"}, .header = zip_header, .footer = zip_footer, .max_size = 10 * mib,
     .categories = category_document, .extract = extract_zip, .own_kind_only = true},
    {.name = "sxi", .names = {"sxi"}, .header = zip_header, .footer = zip_footer, .max_size = 10 * mib,
     .categories = category_document, .extract = extract_zip, .own_kind_only = true},
    {.name = "wpd", .names = {"wpd"}, .header = "\xFFWPC"sv, .max_size = 1 * mib, .categories = category_document},

    {.name = "ole", .names = {"ole", "office"}, .header = ole_header, .max_size = 10 * mib,
     .categories = category_other, .extract = extract_ole, .kinds = ole_kinds},
    {.name = "zip", .names = {"zip"}, .header = zip_header, .footer = zip_footer, .max_size = 100 * mib,
     .categories = category_other, .extract = extract_zip, .kinds = {"sxw", "sxc", "sxi", "sx", "jar"}},
    // RAR 4 and RAR 5 archives differ from the signature's seventh byte on.
    {.name = "rar", .names = {"rar"}, .header = "Rar!\x1A\x07\0"sv, .alt_headers = {"Rar!\x1A\x07\x01\0"sv},
     .footer = "\0\0\0\0\0\0\0\0"sv, .max_size = 100 * mib, .categories = category_other, .extract = extract_rar},
    {.name = "exe", .names = {"exe"}, .header = "MZ"sv, .max_size = 1 * mib, .categories = category_other,
     .extract = extract_pe, .kinds = {"dll"}},

    // Asked for by name only. Every file the rif row finds, the avi, wav and
    // webp rows find too.
    {.name = "rif", .names = {"rif"}, .header = riff_header, .max_size = walked_max, .extract = extract_riff,
     .kinds = {"avi", "wav", "webp"}},
    {.name = "gz", .names = {"gzip", "gz"}, .header = "\x1F\x8B"sv, .footer = "\0\0\0\0"sv, .max_size = 100 * mib},
    {.name = "elf", .names = {"elf"}, .header = "\x7F" "ELF"sv, .max_size = 1 * mib},
    {.name = "reg", .names = {"reg"}, .header = "regf"sv, .max_size = 2 * mib},
};

} // namespace

std::span<const file_format> file_formats()
{
    return formats;
}

const file_format* format_named(std::string_view word)
{
    for (const file_format& format : formats)
        for (std::string_view name : format.names)
            if (name == word)
                return &format;
    return nullptr;
}
