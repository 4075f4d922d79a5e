// The note under the title of the articles view: always a light grey box, also for failures.

export function PageNote({ text }: { text: string }) {
  if (!text) return null;
  return (
    <div className="note" role="status">
      {text}
    </div>
  );
}
