"""The one exception type of the importer: a failure with its report code."""


class ImportFailure(Exception):
    """A refusal that ends the run with `code` as the report's "error_code".

    Codes are the snake_case words the program maps to user texts; the
    groups (damaged file, safety limit, security check, ...) are chosen so
    each text tells the user what to do next.
    """

    def __init__(self, code, detail=""):
        super().__init__(code if not detail else f"{code}: {detail}")
        self.code = code
        self.detail = detail
