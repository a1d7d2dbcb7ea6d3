"""Label selectors as the provider API evaluates them.

Terms are joined by commas; each term is one of
    key=value   key==value   key!=value   key   !key   key in (a,b)   key notin (a,b)
Commas inside parentheses belong to the set. A term with a syntax error raises SelectorError.
"""


class SelectorError(ValueError):
    pass


def _split_terms(text):
    terms, depth, cur = [], 0, []
    for ch in text:
        if ch == "(":
            depth += 1
        elif ch == ")":
            depth -= 1
            if depth < 0:
                raise SelectorError("unbalanced parenthesis in label selector")
        if ch == "," and depth == 0:
            terms.append("".join(cur))
            cur = []
        else:
            cur.append(ch)
    if depth != 0:
        raise SelectorError("unbalanced parenthesis in label selector")
    terms.append("".join(cur))
    return [t.strip() for t in terms]


_KEY_CHARS = set("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._/-")
_VALUE_CHARS = _KEY_CHARS - {"/"}


def _check_key(key, term):
    if not key or not set(key) <= _KEY_CHARS:
        raise SelectorError("invalid label selector term %r" % term)


def _check_value(value, term):
    if not set(value) <= _VALUE_CHARS:
        raise SelectorError("invalid label selector term %r" % term)


def _parse_set(rest, term):
    rest = rest.strip()
    if not (rest.startswith("(") and rest.endswith(")")):
        raise SelectorError("invalid label selector term %r" % term)
    values = [v.strip() for v in rest[1:-1].split(",")]
    for v in values:
        _check_value(v, term)
    return set(values)


def _parse_term(term):
    """Returns a predicate over a label dict."""
    if not term:
        raise SelectorError("empty label selector term")
    for word, negate in ((" notin ", True), (" in ", False)):
        i = term.find(word)
        if i > 0:
            key = term[:i].strip()
            _check_key(key, term)
            values = _parse_set(term[i + len(word):], term)
            if negate:
                return lambda labels: labels.get(key) not in values
            return lambda labels: key in labels and labels[key] in values
    if term.startswith("!"):
        key = term[1:].strip()
        _check_key(key, term)
        return lambda labels: key not in labels
    for op in ("!=", "==", "="):
        i = term.find(op)
        if i >= 0:
            key, value = term[:i].strip(), term[i + len(op):].strip()
            _check_key(key, term)
            _check_value(value, term)
            if op == "!=":
                return lambda labels: labels.get(key) != value
            return lambda labels: labels.get(key) == value
    _check_key(term, term)
    return lambda labels: term in labels


def parse(text):
    """Parses a selector into a predicate over a label dict (None labels count as empty)."""
    preds = [_parse_term(t) for t in _split_terms(text)]

    def match(labels):
        labels = labels or {}
        return all(p(labels) for p in preds)

    return match
