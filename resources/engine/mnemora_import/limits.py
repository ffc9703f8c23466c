"""Every safety limit of the importer, in one place.

The numbers are far above anything a real export reaches (the largest accounts
export a few GB of JSON in a few thousand ZIP members) and exist so that a
damaged or hostile file ends in a clear error code instead of exhausting memory
or disk time. Each limit names the error code it raises.
"""

KIB = 1024
MIB = 1024 * KIB
GIB = 1024 * MIB

# Command line.
MAX_SOURCES = 64                          # "invalid_arguments"

# Source files as chosen by the user.
MAX_ZIP_SOURCE_BYTES = 64 * GIB           # "zip_source_too_large" (file size on disk)
MAX_JSON_SOURCE_BYTES = 16 * GIB          # "json_source_too_large"
MAX_MANIFEST_BYTES = 1 * MIB              # "invalid_claude_manifest" (as the program's own check)
MAX_MANIFEST_DATA_FILES = 128             # "invalid_claude_manifest"
MAX_MANIFEST_PARTS = 64                   # "invalid_claude_manifest"

# ZIP archives (checked over the whole central directory before any member is read).
MAX_ZIP_ENTRIES = 200_000                 # "too_many_zip_entries"
MAX_ZIP_DECLARED_TOTAL = 256 * GIB        # "zip_source_too_large" (sum of uncompressed sizes)
MAX_COMPRESSION_RATIO = 1100              # "unsafe_zip_ratio" (deflate itself tops out near 1032:1)
RATIO_CHECK_FLOOR = 1 * MIB               # members smaller than this are never ratio-checked
MAX_ZIP_NESTING = 1                       # inner ZIPs of an outer ZIP; deeper ones are ignored

# JSON read out of ZIPs or files.
MAX_JSON_MEMBERS = 10_000                 # "too_many_json_members"
MAX_JSON_MEMBER_BYTES = 16 * GIB          # "unsafe_json_member_size" (one member, uncompressed)
MAX_ZIP_JSON_TOTAL = 64 * GIB             # "zip_json_total_too_large" (all members read, uncompressed)
MAX_MARKDOWN_MEMBER_BYTES = 16 * MIB      # Markdown memory files larger than this are skipped

# Parsed content.
MAX_RECORD_CHARS = 256 * MIB              # "conversation_too_large" (one array element)
# Values (objects, arrays, strings, numbers, literals) in one element, counted
# before it is decoded (an opening bracket or a comma begins one): each costs
# memory once decoded, a "{}" in a list about 70 bytes for its two, an object
# of one member of its own about 240, so one decoded record stays within about
# 650 MB whatever its shape (about 60 bytes a value for a real conversation,
# which holds some 50 values per message).
MAX_RECORD_VALUES = 4_000_000             # "conversation_too_large"
MAX_CONVERSATIONS = 1_000_000             # "too_many_conversations"
MAX_TOTAL_NODES = 50_000_000              # "too_many_total_nodes"
MAX_NODES_PER_CONVERSATION = 1_000_000    # "conversation_too_large"
MAX_NOTES = 100_000                       # "claude_memory_too_many_notes"
MAX_GEMINI_ACTIVITIES = 2_000_000         # "too_many_conversations" (held in memory to group turns)
# Elements of the export's arrays of any kind, empty ones included, over the
# whole import: a few hundred KB of ZIP can hold tens of millions of "{}".
MAX_EXPORT_ELEMENTS = MAX_CONVERSATIONS + MAX_GEMINI_ACTIVITIES  # "too_many_conversations"

# Attachment files (a refused file is listed as skipped with the reason in
# quotes; the import itself goes on).
MAX_MEDIA_FILE_BYTES = 12 * MIB           # "file_size_limit" (the program's own preview bound)
MAX_MEDIA_COMPRESSION_RATIO = 200         # "unsafe_compression" (stored images and PDFs barely compress)
MEDIA_RATIO_CHECK_FLOOR = 1 * MIB         # smaller files are never ratio-checked
MAX_MEDIA_STORE_BYTES = 256 * GIB         # "storage_limit" (everything the store holds)
MEDIA_FREE_SPACE_RESERVE = 256 * MIB      # "insufficient_disk_space" (left free after each file)
MAX_MEDIA_REFERENCES = 5_000_000          # file mentions kept for linking; later ones are not linked
MAX_MEDIA_NAMES = 2_000_000               # original names kept from the export's lists

# Reading.
READ_CHUNK_BYTES = 1 * MIB

# Writing.
LOCK_WAIT_SECONDS = 600                   # "archive_busy" after waiting this long for another import
SQLITE_BUSY_TIMEOUT_MS = 30_000
