import { useRef, useState } from 'react';
import type { ReactNode } from 'react';
import { acceptedFile } from '../../components/blockKinds';

/** A clickable drop area for PDF, text and Markdown files; other files are left out silently. */
export function DocumentDropZone({
  onFiles,
  disabled,
  children,
  testId,
}: {
  onFiles: (files: File[]) => void;
  disabled: boolean;
  children: ReactNode;
  testId?: string;
}) {
  const input = useRef<HTMLInputElement>(null);
  const [over, setOver] = useState(false);
  const take = (list: FileList | null) => {
    const files = Array.from(list ?? []).filter((file) => acceptedFile(file.name));
    if (files.length > 0) onFiles(files);
  };
  return (
    <div
      className={['drop-zone', over ? 'drop-zone-over' : '', disabled ? 'drop-zone-disabled' : ''].join(' ')}
      data-testid={testId}
      role="button"
      tabIndex={0}
      onClick={() => !disabled && input.current?.click()}
      onKeyDown={(e) => {
        if (!disabled && (e.key === 'Enter' || e.key === ' ')) input.current?.click();
      }}
      onDragOver={(e) => {
        e.preventDefault();
        if (!disabled) setOver(true);
      }}
      onDragLeave={() => setOver(false)}
      onDrop={(e) => {
        e.preventDefault();
        setOver(false);
        if (!disabled) take(e.dataTransfer.files);
      }}
    >
      {children}
      <input
        ref={input}
        type="file"
        multiple
        accept=".pdf,.txt,.md"
        hidden
        onChange={(e) => {
          take(e.target.files);
          // The same file can be chosen again after a change.
          e.target.value = '';
        }}
      />
    </div>
  );
}
