// Reads the engine's line notation into plain values: records become objects, tuples and
// lists arrays, Some(x) x, None null, a named value {$: name, v: value}, a bare name its text.
"use strict";

const Notation = (() => {
  function parse(text) {
    let at = 0;
    const fail = (what) => { throw new Error(`${what} at ${at}`); };
    const isNameChar = (c) => /[A-Za-z0-9_]/.test(c);

    function skip() { while (at < text.length && /\s/.test(text[at])) at++; }

    function string() {
      at++;  // the opening quote
      let out = "";
      for (;;) {
        if (at >= text.length) fail("unterminated text");
        const c = text[at++];
        if (c === '"') return out;
        if (c !== "\\") { out += c; continue; }
        const e = text[at++];
        if (e === "n") out += "\n";
        else if (e === "t") out += "\t";
        else if (e === "r") out += "\r";
        else if (e === "0") out += "\0";
        else if (e === "u") {
          let hex;
          if (text[at] === "{") { const end = text.indexOf("}", at); hex = text.slice(at + 1, end); at = end + 1; }
          else { hex = text.slice(at, at + 4); at += 4; }
          out += String.fromCodePoint(parseInt(hex, 16));
        } else out += e;
      }
    }

    function number() {
      const m = /^[-+]?(?:inf|NaN|\d+(?:\.\d*)?(?:[eE][-+]?\d+)?)/.exec(text.slice(at, at + 64));
      if (!m) fail("bad number");
      at += m[0].length;
      const t = m[0].replace("+", "");
      return t.endsWith("inf") ? (t.startsWith("-") ? -Infinity : Infinity) : Number(t);
    }

    // The inside of "( ... )": an object when its first item is "name:", else an array.
    function group() {
      at++;
      skip();
      const save = at;
      let name = "";
      while (at < text.length && isNameChar(text[at])) name += text[at++];
      skip();
      const record = name !== "" && text[at] === ":";
      at = save;
      const out = record ? {} : [];
      for (;;) {
        skip();
        if (text[at] === ")") { at++; return out; }
        if (record) {
          let key = "";
          while (isNameChar(text[at])) key += text[at++];
          skip();
          if (text[at++] !== ":") fail("expected ':'");
          out[key] = value();
        } else out.push(value());
        skip();
        if (text[at] === ",") at++;
        else if (text[at] !== ")") fail("expected ',' or ')'");
      }
    }

    function list() {
      at++;
      const out = [];
      for (;;) {
        skip();
        if (text[at] === "]") { at++; return out; }
        out.push(value());
        skip();
        if (text[at] === ",") at++;
        else if (text[at] !== "]") fail("expected ',' or ']'");
      }
    }

    function value() {
      skip();
      const c = text[at];
      if (c === '"') return string();
      if (c === "[") return list();
      if (c === "(") return group();
      if (/[-+0-9]/.test(c)) return number();
      let name = "";
      while (at < text.length && isNameChar(text[at])) name += text[at++];
      if (name === "") fail("unexpected character");
      if (name === "true") return true;
      if (name === "false") return false;
      if (name === "None") return null;
      if (name === "inf") return Infinity;
      if (name === "NaN") return NaN;
      skip();
      if (text[at] !== "(") return name;
      const inner = group();
      const single = Array.isArray(inner) && inner.length === 1 ? inner[0] : inner;
      return name === "Some" ? single : { $: name, v: single };
    }

    const result = value();
    skip();
    if (at !== text.length) fail("text after the value");
    return result;
  }
  return { parse };
})();
