// The note under the title of the articles view; a failure ("✗ …") shows in the failure style.

import { NoteLine } from '../../components/widgets';

// A note that ends with the plugin's address (an article that went past a block of /wp-json/) is
// shown whole: that address is what the owner copies into the site's settings.
const ENDS_WITH_PLUGIN_ADDRESS = /\?rest_route=\/quorvane\/v1\/article$/;

export function PageNote({ text }: { text: string }) {
  return <NoteLine text={text} whole={ENDS_WITH_PLUGIN_ADDRESS.test(text)} />;
}
