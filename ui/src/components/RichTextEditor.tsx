// Stand-in for the visual editor with the same interface: a plain text area on the HTML. It takes
// `initialHtml` once; the owner re-creates it with a new key to load other HTML.

import { useState } from 'react';

export function RichTextEditor({ initialHtml, onChange }: { initialHtml: string; onChange: (html: string) => void }) {
  const [html, setHtml] = useState(initialHtml);
  return (
    <textarea
      className="input"
      rows={20}
      value={html}
      onChange={(event) => {
        setHtml(event.target.value);
        onChange(event.target.value);
      }}
    />
  );
}
