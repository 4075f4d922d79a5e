// The note under the title of the articles view; a failure ("✗ …") shows in the failure style.

import { NoteLine } from '../../components/widgets';

export function PageNote({ text }: { text: string }) {
  return <NoteLine text={text} />;
}
