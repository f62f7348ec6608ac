"""A minimal Python host: translates SOURCE into OUTPUT at debug level 1,
printing each message as it comes, and the error's place when it fails."""

import sys

import quilm

try:
    quilm.translate_file(sys.argv[1], sys.argv[2], level=1, on_message=lambda text: print(text, end=""))
except quilm.TranslationError as error:
    print(error, file=sys.stderr)  # SOURCE:LINE:COLUMN: the error
    sys.exit(1)
